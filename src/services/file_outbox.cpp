#include "services/file_outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log.h"
#include "services/local_analytics.h"
#include "services/upload_rules.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

constexpr auto STALE_TEMP = std::chrono::minutes(1);

// Writes `text` to `path` through a temporary file and a rename: a reader (or the next start after a
// kill) finds the whole file or none. With `sync` the data reaches the disk before the rename.
bool writeFileAtomically(const std::string& path, const std::string& text, bool sync) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    bool ok = true;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<size_t>(n);
    }
    if (sync) ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (ok) fs::rename(tmp, path, ec);
    if (!ok || ec) {
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

// Writes `text` as `<dir>/<stem>.json`, or `<stem>-2.json`, `-3`, ... when that name is taken: a
// record kept aside never replaces another. The file's path, or empty when it could not be written.
std::string writeNewFile(const fs::path& dir, const std::string& stem, const std::string& text) {
    // A name of this writer's own, so that two games keeping the same record aside do not meet.
    const std::string tmp = (dir / (stem + "." + makeUniqueKey() + ".part")).string();
    if (!writeFileAtomically(tmp, text, true)) return {};
    std::string dest;
    for (int n = 1; dest.empty() && n < 1000; ++n) {
        std::string file = stem;
        if (n > 1) file.append("-").append(std::to_string(n));
        file.append(".json");
        const std::string name = (dir / file).string();
        // link() fails on a name that exists where rename() would replace it.
        if (::link(tmp.c_str(), name.c_str()) == 0)
            dest = name;
        else if (errno != EEXIST)
            break;
    }
    std::error_code ec;
    fs::remove(tmp, ec);
    return dest;
}

}  // namespace

std::string FileOutboxStore::fileOf(const std::string& id) const {
    return (fs::path(dir_) / (id + ".json")).string();
}

std::vector<std::string> FileOutboxStore::ids() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
        if (!e.is_regular_file(ec)) continue;
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.ends_with(".tmp")) {
            // A write cut off by a kill; a fresh one may belong to another running game.
            const auto age = fs::file_time_type::clock::now() - e.last_write_time(ec);
            if (!ec && age > STALE_TEMP) fs::remove(e.path(), ec);
        } else if (name.ends_with(".json")) {
            out.push_back(e.path().stem().string());
        }
    }
    std::sort(out.begin(), out.end());  // names begin with their time
    return out;
}

std::optional<std::string> FileOutboxStore::read(const std::string& id) {
    const std::string path = fileOf(id);
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        std::error_code ec;
        if (!fs::exists(path, ec) && !ec) return std::nullopt;
    }
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileOutboxStore::write(const std::string& id, const std::string& text) {
    return writeFileAtomically(fileOf(id), text + "\n", false);
}

void FileOutboxStore::remove(const std::string& id) {
    std::error_code ec;
    fs::remove(fileOf(id), ec);
}

// Brings a file already in place to the disk (it survived a crash of the process without this; this is
// for a crash of the machine).
void FileOutboxStore::persist(const std::string& id) {
    const int fd = ::open(fileOf(id).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string FileOutboxStore::keepAside(const std::string& id, const std::string& text) {
    const fs::path dir = fs::path(dir_) / FAILED_DIR_NAME;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string dest = writeNewFile(dir, id, text + "\n");
    if (dest.empty()) return "nowhere (could not write into " + dir.string() + ")";
    remove(id);
    return dest;
}

std::shared_ptr<OutboxStore> openFileOutbox(const std::string& dir) {
    if (dir.empty()) return std::make_shared<MemoryOutboxStore>();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        logWarn("Outbox {} cannot be created; uploads are held in memory only", dir);
        return std::make_shared<MemoryOutboxStore>();
    }
    return std::make_shared<FileOutboxStore>(dir);
}

}  // namespace mv
