#include "services/rest_database.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/log.h"
#include "services/local_analytics.h"

namespace mv {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto STALE_TEMP = std::chrono::minutes(1);

struct Record {
    std::string id;
    std::vector<std::string> path;
    nlohmann::json value;
    std::string file;  // its file in the outbox; empty in memory-only mode or when it could not be written
};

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

// Brings a file already in place to the disk (it survived a crash of the process without this; this is
// for a crash of the machine).
void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The whole file; none when it is gone (another game delivered and removed it meanwhile).
std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        std::error_code ec;
        if (!fs::exists(path, ec) && !ec) return std::nullopt;
    }
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes `text` as `<dir>/<stem>.json`, or `<stem>-2.json`, `-3`, ... when that name is taken: a
// record kept aside never replaces another. The file's path, or empty when it could not be written.
std::string writeNewFile(const fs::path& dir, const std::string& stem, const std::string& text) {
    // A name of this writer's own, so that two games keeping the same record aside do not meet.
    const std::string tmp = (dir / (stem + "." + makeUniqueKey() + ".part")).string();
    if (!writeFileAtomically(tmp, text, true)) return {};
    std::string dest;
    for (int n = 1; dest.empty() && n < 1000; ++n) {
        const std::string name = (dir / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".json")).string();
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

nlohmann::json recordFile(const Record& r) {
    return outboxRecordJson(r.path, r.value);
}

enum class Outcome { Delivered, Retry, Final, Left };

Outcome toOutcome(AnswerOutcome a) {
    switch (a) {
        case AnswerOutcome::Delivered:
            return Outcome::Delivered;
        case AnswerOutcome::Final:
            return Outcome::Final;
        case AnswerOutcome::Retry:
            break;
    }
    return Outcome::Retry;
}

}  // namespace

struct RestDatabase::State {
    RestDatabaseOptions o;
    std::shared_ptr<HttpClient> http;

    mutable std::mutex m;
    std::condition_variable wake;  // the worker: a new record, close, stop
    std::condition_variable idle;  // waiters: the worker went idle or exited
    std::deque<Record> queue;
    std::vector<std::string> startupFiles;  // left by earlier runs, sent first
    size_t startupDone = 0;
    bool busy = false;
    bool resending = true;
    bool closing = false;
    bool stop = false;
    bool exited = false;
    bool reported = false;  // the close's summary line was written
    Clock::time_point deadline{};
    Stats stats;
    uint64_t leftBehind = 0;  // given up at close, still in the outbox (or lost in memory mode)
    std::mt19937_64 rng{std::random_device{}()};

    bool idleLocked() const { return queue.empty() && !busy && !resending; }

    double backoff(int attempt, const HttpResponse& res) { return retryDelay(o, attempt, res, rng); }

    void removeFile(const Record& r) {
        if (r.file.empty()) return;
        std::error_code ec;
        fs::remove(r.file, ec);
    }

    // Keeps the record with the reason in failed/, out of the way of the next start's resend.
    std::string moveToFailed(const Record& r, const std::string& reason) {
        if (o.outboxDir.empty()) return "nowhere (no data directory)";
        const fs::path dir = fs::path(o.outboxDir) / FAILED_DIR_NAME;
        std::error_code ec;
        fs::create_directories(dir, ec);
        nlohmann::json j = recordFile(r);
        j["reason"] = reason;
        const std::string dest = writeNewFile(dir, r.id, outboxRecordText(j, 2) + "\n");
        if (dest.empty()) return "nowhere (could not write into " + dir.string() + ")";
        removeFile(r);
        return dest;
    }

    Outcome deliver(Record& r) {
        const HttpRequest req = uploadRequest(o, r.path, r.value);
        const std::string what = treePathText(r.path);
        // The main thread wrote the file without waiting for the disk; the worker does the waiting.
        if (!r.file.empty()) syncFile(r.file);
        for (int attempt = 1;; ++attempt) {
            {
                std::lock_guard<std::mutex> lock(m);
                if (stop) return Outcome::Left;
                if (attempt > 1) ++stats.retries;
            }
            const HttpResponse res = http->send(req);
            std::string reason;
            const Outcome out = toOutcome(classifyAnswer(res, r.value, o.auth, reason));
            if (out == Outcome::Delivered) {
                removeFile(r);
                logUploaded(what, o.url);
                std::lock_guard<std::mutex> lock(m);
                ++stats.delivered;
                return out;
            }
            if (out == Outcome::Final) {
                const std::string kept = moveToFailed(r, reason);
                logRefused(what, o.url, reason, kept);
                std::lock_guard<std::mutex> lock(m);
                ++stats.failed;
                return out;
            }
            std::unique_lock<std::mutex> lock(m);
            if (stop) return Outcome::Left;
            const double wait = backoff(attempt, res);
            const auto at = Clock::now() +
                            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
            logRetrying(what, reason, attempt, wait);
            const auto givenUp = [&] { return stop || (closing && deadline < at); };
            wake.wait_until(lock, at, givenUp);
            if (givenUp()) return Outcome::Left;
        }
    }

    void finish(Outcome out) {
        if (out != Outcome::Left) return;
        std::lock_guard<std::mutex> lock(m);
        ++leftBehind;
    }

    // Records an earlier run wrote and did not get through.
    void resendOutbox() {
        for (const std::string& file : startupFiles) {
            {
                std::lock_guard<std::mutex> lock(m);
                if (stop || (closing && Clock::now() >= deadline)) break;
            }
            const std::optional<std::string> text = readWhole(file);
            if (!text) {
                // Delivered by another game using the same outbox: nothing left to do.
                std::lock_guard<std::mutex> lock(m);
                ++startupDone;
                continue;
            }
            std::optional<OutboxRecord> rec = parseOutboxRecord(*text);
            Record r;
            r.id = fs::path(file).stem().string();
            r.file = file;
            if (!rec) {
                r.value = unreadableOutboxValue(*text);
                const std::string kept = moveToFailed(r, UNREADABLE_OUTBOX_REASON);
                logWarn("Outbox file {} is not a record; kept in {}", file, kept);
                std::lock_guard<std::mutex> lock(m);
                ++startupDone;
                continue;
            }
            r.path = std::move(rec->path);
            r.value = std::move(rec->value);
            finish(deliver(r));
            std::lock_guard<std::mutex> lock(m);
            ++startupDone;
        }
        std::lock_guard<std::mutex> lock(m);
        resending = false;
        idle.notify_all();
    }

    void run() {
        resendOutbox();
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wake.wait(lock, [&] { return stop || closing || !queue.empty(); });
            if (stop || queue.empty()) break;  // stopping, or closing with nothing left
            Record r = std::move(queue.front());
            queue.pop_front();
            busy = true;
            lock.unlock();
            const Outcome out = deliver(r);
            finish(out);
            lock.lock();
            busy = false;
            idle.notify_all();
        }
        exited = true;
        idle.notify_all();
    }
};

RestDatabase::RestDatabase(RestDatabaseOptions options, std::shared_ptr<HttpClient> http)
    : state_(std::make_shared<State>()) {
    state_->o = std::move(options);
    state_->http = std::move(http);
    State& s = *state_;
    if (!s.o.outboxDir.empty()) {
        std::error_code ec;
        fs::create_directories(s.o.outboxDir, ec);
        if (ec || !fs::is_directory(s.o.outboxDir, ec)) {
            logWarn("Outbox {} cannot be created; uploads are held in memory only", s.o.outboxDir);
            s.o.outboxDir.clear();
        }
    }
    if (!s.o.outboxDir.empty()) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(s.o.outboxDir, ec)) {
            if (!e.is_regular_file(ec)) continue;
            const std::string name = e.path().filename().string();
            if (name.size() > 4 && name.ends_with(".tmp")) {
                // A write cut off by a kill; a fresh one may belong to another running game.
                const auto age = fs::file_time_type::clock::now() - e.last_write_time(ec);
                if (!ec && age > STALE_TEMP) fs::remove(e.path(), ec);
            } else if (name.ends_with(".json")) {
                s.startupFiles.push_back(e.path().string());
            }
        }
        std::sort(s.startupFiles.begin(), s.startupFiles.end());  // names begin with their time
    }
    logLine("Hosted database {}; outbox {}{}", s.o.url.toString(),
            s.o.outboxDir.empty() ? std::string("in memory") : s.o.outboxDir,
            s.startupFiles.empty()
                ? std::string()
                : ", " + std::to_string(s.startupFiles.size()) + " left by an earlier run");
    // The worker holds the state too: one let go at exit (stuck in a system call) uses nothing freed.
    worker_ = std::thread([st = state_] { st->run(); });
}

RestDatabase::~RestDatabase() {
    close(0);
}

size_t RestDatabase::close(double seconds) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.m);
    if (!s.closing) {
        s.closing = true;
        s.deadline = Clock::now() +
                     std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    s.wake.notify_all();
    s.idle.wait_until(lock, s.deadline, [&] { return s.exited; });
    if (!s.exited) {
        s.stop = true;
        s.wake.notify_all();
        lock.unlock();
        // Cancelling can itself wait for a connection being set up; the exit never does.
        std::thread([http = s.http] { http->cancel(); }).detach();
        lock.lock();
        s.idle.wait_for(lock, std::chrono::seconds(1), [&] { return s.exited; });
    }
    const bool exited = s.exited;
    const bool reported = s.reported;
    s.reported = true;
    // A record still being sent by a worker that did not stop counts too.
    const size_t left =
        s.queue.size() + (s.busy ? 1 : 0) + s.leftBehind + (s.startupFiles.size() - s.startupDone);
    lock.unlock();
    if (worker_.joinable()) {
        if (exited) {
            worker_.join();
        } else {
            logWarn("The upload worker did not stop in time; left running until exit");
            worker_.detach();
        }
    }
    if (left > 0 && !reported)
        logLine("{} upload(s) not delivered to {}: {}", left, s.o.url.toString(),
                s.o.outboxDir.empty() ? "lost (no data directory)" : "kept in " + s.o.outboxDir);
    return left;
}

void RestDatabase::put(const std::vector<std::string>& path, nlohmann::json body) {
    if (path.empty()) return;  // the whole tree is never written from here
    State& s = *state_;
    Record r;
    r.id = makeUniqueKey();
    r.path = path;
    r.value = std::move(body);
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(s.m);
        closed = s.closing;
        if (!closed && s.queue.size() >= s.o.queueCapacity) {
            ++s.stats.dropped;
            logQueueFull(s.o.queueCapacity, treePathText(path));
            return;
        }
    }
    if (!s.o.outboxDir.empty()) {
        const std::string file = (fs::path(s.o.outboxDir) / (r.id + ".json")).string();
        if (writeFileAtomically(file, outboxRecordText(recordFile(r), -1) + "\n", false))
            r.file = file;
        else
            logWarn("Could not write {} to the outbox {}; sending it from memory", treePathText(path),
                    s.o.outboxDir);
    }
    if (closed) {
        logLine("Upload of {} after closing: {}", treePathText(path),
                r.file.empty() ? "lost" : "kept in the outbox for the next start");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.m);
        s.queue.push_back(std::move(r));
    }
    s.wake.notify_all();
}

void RestDatabase::setValue(const std::vector<std::string>& path, const std::string& value) {
    put(path, nlohmann::json(value));
}

void RestDatabase::setChildren(const std::vector<std::string>& path,
                               const std::vector<std::pair<std::string, std::string>>& children) {
    put(path, childrenObject(children));
}

std::string RestDatabase::makeKey() {
    return makeUniqueKey();
}

void RestDatabase::flush() {
    waitIdle(5.0);
}

bool RestDatabase::waitIdle(double seconds) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.m);
    return s.idle.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        return s.idleLocked() || s.exited;
    }) && s.idleLocked();
}

RestDatabase::Stats RestDatabase::stats() const {
    std::lock_guard<std::mutex> lock(state_->m);
    Stats out = state_->stats;
    out.pending = state_->queue.size() + (state_->busy ? 1 : 0);
    return out;
}

std::string RestDatabase::describe() const {
    return state_->o.url.toString();
}

nlohmann::json readHostedTree(HttpClient& http, const Url& url, const std::string& auth,
                              const std::vector<std::string>& path, std::string& error) {
    HttpRequest req;
    req.method = "GET";
    req.server = url;
    req.target = authTarget(url, auth, path);
    const HttpResponse res = http.send(req);
    if (!res.answered()) {
        error = "no answer from " + url.toString() + ": " + scrubSecret(res.error, auth);
        return nlohmann::json::value_t::discarded;
    }
    if (!res.ok()) {
        error =
            url.toString() + " answered HTTP " + std::to_string(res.status) + " " + shownBody(res.body, auth);
        return nlohmann::json::value_t::discarded;
    }
    nlohmann::json j = nlohmann::json::parse(res.body, nullptr, false);
    if (j.is_discarded())
        error = url.toString() + " answered something that is not JSON: " + shownBody(res.body, auth);
    return j;
}

}  // namespace mv
