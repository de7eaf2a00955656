#pragma once
// Real hostile disks for tests: a small tmpfs that fills up, a read-only bind mount. Mounting needs root;
// where it is refused the helpers return null and tests skip with SKIP_WITHOUT_MOUNT.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace mv::testing {

// A filesystem mounted on a fresh directory for the duration of a test.
class Mount {
  public:
    // A tmpfs of `bytes` bytes.
    static std::unique_ptr<Mount> tmpfs(const std::string& at, size_t bytes) {
        std::filesystem::create_directories(at);
        const std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, opts.c_str()) != 0) return nullptr;
        return std::unique_ptr<Mount>(new Mount(at));
    }
    // `dir` seen read-only at `at`, as on read-only media: even root cannot write through it.
    static std::unique_ptr<Mount> readOnlyView(const std::string& dir, const std::string& at) {
        std::filesystem::create_directories(at);
        if (mount(dir.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return nullptr;
        std::unique_ptr<Mount> m(new Mount(at));
        if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return nullptr;
        return m;
    }
    ~Mount() { umount2(at_.c_str(), MNT_DETACH); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

  private:
    explicit Mount(std::string at) : at_(std::move(at)) {}
    std::string at_;
};

#define SKIP_WITHOUT_MOUNT(m) \
    if (!(m)) GTEST_SKIP() << "cannot mount here; needs root"

// Fills the filesystem holding `path` until a write fails for lack of space. Returns the bytes written.
inline size_t fillDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 0;
    const std::string block(4096, 'f');
    size_t total = 0;
    for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) total += static_cast<size_t>(n);
    for (ssize_t n; (n = write(fd, block.data(), 1)) > 0;) total += static_cast<size_t>(n);
    ::close(fd);
    return total;
}

}  // namespace mv::testing
