/*
 * Picks the directory for the game's files, creates it and keeps a second process out of it. The
 * order matters: resolve the path, ensure the directory, then acquire the lock, because acquire
 * creates the lock file but not the directory around it. The lock belongs to one open file
 * descriptor, which DataDirLock owns, passes on when moved and closes at the end.
 */
#include "platform/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/log.h"

namespace mv {

namespace fs = std::filesystem;

namespace {
// getenv gives null for an unset name, from which no std::string may be built, so it becomes an
// empty one.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}
}  // namespace

std::string resolveDataDir(const std::string& flagValue) {
    if (!flagValue.empty()) return flagValue;
    if (std::string dir = env("MERGEVOLLEY_DATA_DIR"); !dir.empty()) return dir;
    if (std::string xdg = env("XDG_DATA_HOME"); !xdg.empty() && fs::path(xdg).is_absolute())
        return (fs::path(xdg) / "mergevolley").string();
    if (std::string home = env("HOME"); !home.empty())
        return (fs::path(home) / ".local" / "share" / "mergevolley").string();
    return "./mergevolley-data";
}

bool ensureDir(const std::string& dir) {
    if (dir.empty()) {
        logWarn("Data directory is empty");
        return false;
    }
    std::error_code ec;
    // The return value is false for a directory that already exists, so only the error code tells
    // a failure.
    fs::create_directories(dir, ec);
    if (ec) {
        logWarn("Data directory {} cannot be created: {}", dir, ec.message());
        return false;
    }
    // Not every library reports a file standing where the directory should be.
    if (!fs::is_directory(dir, ec)) {
        logWarn("Data directory {} is not a directory", dir);
        return false;
    }
    return true;
}

std::string prefsPathIn(const std::string& dataDir) {
    return (fs::path(dataDir) / PREFS_FILE_NAME).string();
}

DataDirLock::~DataDirLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the file releases the lock
}

DataDirLock& DataDirLock::operator=(DataDirLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released first; overwriting fd_ would leave its file open and
        // locked.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DataDirLock::Result DataDirLock::acquire(const std::string& dataDir, DataDirLock& lock, std::string& holder) {
    const std::string path = (fs::path(dataDir) / LOCK_FILE_NAME).string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock can be taken through a file opened for reading only, as in a read-only directory.
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Result::NoLock;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since pread and close may change errno before it is tested.
        const int err = errno;
        char buf[32] = {};
        const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
        ::close(fd);
        if (err != EWOULDBLOCK) return Result::NoLock;
        // A holder that has not written its pid yet leaves the file empty, which gives "another
        // process"; "4711\n" gives "process 4711".
        std::string pid = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        holder = pid.empty() ? "another process" : "process " + pid;
        return Result::Held;
    }
    // Who holds it, for the message the next one gets; a failure here changes nothing about the lock.
    const std::string pid = std::to_string(getpid()) + "\n";
    // Emptied first, because a shorter pid would leave the end of a longer one: "123\n" over
    // "98765\n" would read "123\n5\n". Through a read-only descriptor this fails and is logged,
    // yet the lock is still held.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        logLine("Lock file {}: the pid cannot be written", path);
    // Drops whatever `lock` held before. The Held and NoLock returns leave it untouched.
    lock = DataDirLock();
    lock.fd_ = fd;
    return Result::Locked;
}

}  // namespace mv
