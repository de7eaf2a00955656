#include "services/upload_database.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "platform/log.h"
#include "services/local_analytics.h"

namespace mv {

namespace {

struct Pending {
    std::string id;
    std::vector<std::string> path;
    nlohmann::json value;
    bool fresh = true;  // written by this run (an earlier run's records do not count against the queue)
    int attempts = 0;
    double dueAt = 0;  // of the next attempt, on the clock
};

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct UploadDatabase::State : std::enable_shared_from_this<State> {
    Options o;
    std::shared_ptr<OutboxStore> outbox;
    std::shared_ptr<UploadTransport> transport;
    SmallFunction<double()> clock;

    mutable std::mutex m;
    std::condition_variable wake;    // the worker: a new record, close, stop
    std::condition_variable idleCv;  // waiters: a record settled, or the worker exited
    uint64_t wakeups = 0;
    std::deque<Pending> queue;  // the front is the one being delivered
    bool inFlight = false;      // an attempt at the front is out, its answer not settled yet
    bool closing = false;
    bool stop = false;
    bool exited = false;
    bool reported = false;  // the close's summary line was written
    double deadline = 0;    // of the close, on the clock
    std::thread worker;
    Stats stats;
    std::mt19937_64 rng{std::random_device{}()};

    // A transport that blocks is driven by a worker, unless it answers at once or the program has no
    // threads (the single-threaded web build): then the writer's own thread sends, as it writes.
    bool inlined() const {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
        return transport->blocks();
#else
        return transport->blocks() && transport->quick();
#endif
    }
    bool worked() const {
        return transport->blocks() && !inlined();
    }
    bool idleLocked() const { return queue.empty() && !inFlight; }

    size_t freshWaiting() const {
        size_t n = 0;
        const size_t first = !queue.empty() && queue.front().attempts > 0 ? 1 : 0;  // being delivered
        for (size_t i = first; i < queue.size(); ++i) n += queue[i].fresh;
        return n;
    }

    std::string keepAside(const std::string& id, nlohmann::json record, const std::string& reason) {
        record["reason"] = reason;
        return outbox->keepAside(id, outboxRecordText(record, 2));
    }

    // Records an earlier run wrote and did not get through; unreadable ones are kept aside.
    void restore() {
        for (const std::string& id : outbox->ids()) {
            const std::optional<std::string> text = outbox->read(id);
            if (!text) continue;  // delivered meanwhile by another sender
            std::optional<OutboxRecord> rec = parseOutboxRecord(*text);
            if (!rec) {
                const std::string kept = keepAside(id, outboxRecordJson({}, unreadableOutboxValue(*text)),
                                                   UNREADABLE_OUTBOX_REASON);
                logWarn("Outbox {} is not a record; kept in {}", outbox->entryName(id), kept);
                continue;
            }
            queue.push_back(Pending{id, std::move(rec->path), std::move(rec->value), false, 0, 0});
        }
    }

    // Gets what is queued going: the worker started, or sent here and now.
    void kick(std::unique_lock<std::mutex>& lock) {
        if (o.hold || exited || stop) return;
        if (inlined()) {
            while (!stop && !inFlight && !queue.empty() && queue.front().dueAt <= clock()) {
                const Pending p = beginLocked();
                lock.unlock();
                send(p);  // settled before it returns
                lock.lock();
                inFlight = false;
            }
            return;
        }
        if (!worked() || worker.joinable()) return;
        // The worker holds the state too: one let go at exit (stuck in a system call) uses nothing freed.
        worker = std::thread([st = shared_from_this()] { st->run(); });
    }

    // Takes the front's next attempt; under the lock.
    Pending beginLocked() {
        Pending& p = queue.front();
        if (p.attempts > 0) ++stats.retries;
        ++p.attempts;
        inFlight = true;
        return p;
    }

    // What the answer to the attempt at record `id` means; called on the thread that sends.
    void settle(const std::string& id, const UploadAnswer& a) {
        std::unique_lock<std::mutex> lock(m);
        if (!inFlight || queue.empty() || queue.front().id != id) return;
        const Pending p = queue.front();
        const std::string what = treePathText(p.path);
        if (a.outcome == AnswerOutcome::Retry) {
            inFlight = false;
            if (stop) return;  // given up: left in the outbox for the next start
            HttpResponse waited;
            waited.retryAfterSeconds = a.retryAfterSeconds;
            const double wait = retryDelay(o.policy, p.attempts, waited, rng);
            queue.front().dueAt = clock() + wait;
            lock.unlock();
            if (!o.quiet) logRetrying(what, a.reason, p.attempts, wait);
            return;
        }
        // The disk and the log without the lock: a write asked for meanwhile does not wait on them.
        lock.unlock();
        if (a.outcome == AnswerOutcome::Delivered) {
            outbox->remove(p.id);
            if (!o.quiet) logUploaded(what, o.policy.url);
        } else {
            const std::string kept = keepAside(p.id, outboxRecordJson(p.path, p.value), a.reason);
            if (!o.quiet) logRefused(what, o.policy.url, a.reason, kept);
        }
        lock.lock();
        ++(a.outcome == AnswerOutcome::Delivered ? stats.delivered : stats.failed);
        queue.pop_front();
        inFlight = false;
        idleCv.notify_all();
    }

    void send(const Pending& p) {
        outbox->persist(p.id);
        transport->send(p.path, p.value, [weak = weak_from_this(), id = p.id](UploadAnswer a) {
            if (const auto s = weak.lock()) s->settle(id, a);
        });
    }

    void pump() {
        std::unique_lock<std::mutex> lock(m);
        if (o.hold || worked() || inFlight || stop || queue.empty() || queue.front().dueAt > clock()) return;
        const Pending p = beginLocked();
        lock.unlock();
        // The answer may come at once (a request that cannot start) or in a later turn of the loop,
        // possibly after the database is gone.
        send(p);
    }

    void run() {
        std::unique_lock<std::mutex> lock(m);
        while (!stop) {
            const uint64_t seen = wakeups;
            if (queue.empty()) {
                if (closing) break;
                wake.wait(lock, [&] { return wakeups != seen; });
                continue;
            }
            const double due = queue.front().dueAt, now = clock();
            if (due > now) {
                if (closing && deadline < due) break;  // its next attempt would come after the close
                wake.wait_for(lock, std::chrono::duration<double>(due - now),
                              [&] { return wakeups != seen; });
                continue;
            }
            const Pending p = beginLocked();
            lock.unlock();
            send(p);  // settled before it returns
            lock.lock();
            inFlight = false;  // a transport that never answered
        }
        exited = true;
        idleCv.notify_all();
    }

    void wakeLocked() {
        ++wakeups;
        wake.notify_all();
    }
};

UploadDatabase::UploadDatabase(Options options, std::shared_ptr<OutboxStore> outbox,
                               std::shared_ptr<UploadTransport> transport, SmallFunction<double()> clock)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.o = std::move(options);
    s.outbox = outbox ? std::move(outbox) : std::make_shared<MemoryOutboxStore>();
    s.transport = std::move(transport);
    s.clock = clock ? std::move(clock) : steadySeconds;
    s.restore();
    if (!s.o.quiet) {
        const std::string left = s.queue.empty()
                                     ? std::string()
                                     : ", " + std::to_string(s.queue.size()) + " left by an earlier run";
        if (s.o.hold)
            logLine("First-death records are kept in {} until the database's address is known{}",
                    s.outbox->describe(), left);
        else
            logLine("Hosted database {}; outbox {}{}", s.o.policy.url.toString(), s.outbox->describe(), left);
    }
    std::unique_lock<std::mutex> lock(s.m);
    if (!s.queue.empty()) s.kick(lock);
}

UploadDatabase::~UploadDatabase() {
    close(0);
}

size_t UploadDatabase::close(double seconds) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.m);
    if (!s.closing) {
        s.closing = true;
        s.deadline = s.clock() + seconds;
    }
    s.wakeLocked();
    if (s.worker.joinable()) {
        s.idleCv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return s.exited; });
        if (!s.exited) {
            s.stop = true;
            s.wakeLocked();
            lock.unlock();
            // Cancelling can itself wait for a connection being set up; the exit never does.
            std::thread([t = s.transport] { t->cancel(); }).detach();
            lock.lock();
            s.idleCv.wait_for(lock, std::chrono::seconds(1), [&] { return s.exited; });
        }
    } else {
        s.stop = true;  // nothing sends from here on
    }
    const bool exited = s.exited;
    const bool reported = s.reported;
    s.reported = true;
    const size_t left = s.queue.size();
    std::thread worker = std::move(s.worker);
    lock.unlock();
    if (worker.joinable()) {
        if (exited) {
            worker.join();
        } else {
            logWarn("The upload worker did not stop in time; left running until exit");
            worker.detach();
        }
    }
    if (left > 0 && !reported && !s.o.quiet && !s.o.hold)
        logLine("{} upload(s) not delivered to {}: {}", left, s.o.policy.url.toString(),
                s.outbox->lasting() ? "kept in " + s.outbox->describe() : "lost (no data directory)");
    return left;
}

void UploadDatabase::put(const std::vector<std::string>& path, nlohmann::json value) {
    if (path.empty()) return;  // the whole tree is never written from here
    State& s = *state_;
    const std::string what = treePathText(path);
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(s.m);
        closed = s.closing;
        if (!closed && s.freshWaiting() >= s.o.policy.queueCapacity) {
            ++s.stats.dropped;
            if (!s.o.quiet) logQueueFull(s.o.policy.queueCapacity, what);
            return;
        }
    }
    Pending p;
    p.id = makeUniqueKey();
    p.path = path;
    p.value = std::move(value);
    const bool kept = s.outbox->write(p.id, outboxRecordText(outboxRecordJson(p.path, p.value)));
    if (!kept)
        logWarn("Could not write {} to the outbox {}; sending it from memory", what, s.outbox->describe());
    if (closed) {
        if (!s.o.quiet)
            logLine("Upload of {} after closing: {}", what,
                    kept && s.outbox->lasting() ? "kept in the outbox for the next start" : "lost");
        return;
    }
    std::unique_lock<std::mutex> lock(s.m);
    s.queue.push_back(std::move(p));
    s.wakeLocked();
    s.kick(lock);
}

void UploadDatabase::setValue(const std::vector<std::string>& path, const std::string& value) {
    put(path, nlohmann::json(value));
}

void UploadDatabase::setChildren(const std::vector<std::string>& path,
                                 const std::vector<std::pair<std::string, std::string>>& children) {
    put(path, childrenObject(children));
}

std::string UploadDatabase::makeKey() {
    return makeUniqueKey();
}

void UploadDatabase::flush() {
    waitIdle(5.0);
}

void UploadDatabase::pump() {
    state_->pump();
}

bool UploadDatabase::idle() const {
    std::lock_guard<std::mutex> lock(state_->m);
    return state_->idleLocked();
}

bool UploadDatabase::waitIdle(double seconds) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.m);
    if (!s.worked()) return s.idleLocked();
    return s.idleCv.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        return s.idleLocked() || s.exited;
    }) && s.idleLocked();
}

bool UploadDatabase::holding() const {
    return state_->o.hold;
}

UploadDatabase::Stats UploadDatabase::stats() const {
    std::lock_guard<std::mutex> lock(state_->m);
    Stats out = state_->stats;
    out.pending = state_->queue.size();
    return out;
}

std::string UploadDatabase::describe() const {
    return holding() ? std::string() : state_->o.policy.url.toString();
}

}  // namespace mv
