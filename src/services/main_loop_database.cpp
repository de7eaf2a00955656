/*
 * Sends JSON records to a hosted database one at a time and keeps each in an outbox store until an
 * answer settles it. put() writes a record to the outbox and queues it, pump() sends the front of
 * the queue, and the answer comes back through a weak pointer to settle(), which drops that front
 * record, keeps it aside or gives it a time for the next attempt. State has no lock, so calls and
 * answers must share a thread. Sending needs repeated pump() calls, and a record waiting for its
 * retry holds back those behind it.
 */
#include "services/main_loop_database.h"

#include <deque>
#include <random>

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

}  // namespace

struct MainLoopDatabase::State : std::enable_shared_from_this<State> {
    UploadPolicy policy;
    std::shared_ptr<OutboxStore> outbox;
    std::shared_ptr<AsyncHttpClient> http;
    std::function<double()> clock;
    std::deque<Pending> queue;  // the front is the one in flight
    bool inFlight = false;
    UploadStats stats;
    std::mt19937_64 rng{std::random_device{}()};

    // Restored records add 0 and the front is skipped while in flight: one restored record in
    // flight, one restored and two fresh waiting give 2.
    size_t freshWaiting() const {
        size_t n = 0;
        for (size_t i = inFlight ? 1 : 0; i < queue.size(); ++i) n += queue[i].fresh;
        return n;
    }

    std::string keepAside(const std::string& id, nlohmann::json record, const std::string& reason) {
        record["reason"] = reason;
        return outbox->keepAside(id, outboxRecordText(record, 2));
    }

    // Records an earlier visit wrote and did not get through; unreadable ones are kept aside.
    void restore() {
        for (const std::string& id : outbox->ids()) {
            const std::optional<std::string> text = outbox->read(id);
            if (!text) continue;
            std::optional<OutboxRecord> rec = parseOutboxRecord(*text);
            if (!rec) {
                // The real path is unknown here, so the kept record has an empty one, and its time
                // is that of this start.
                const nlohmann::json record = {{"method", "PUT"},
                                               {"path", nlohmann::json::array()},
                                               {"value", unreadableOutboxValue(*text)},
                                               {"created", wallClockIso8601()}};
                const std::string kept = keepAside(id, record, UNREADABLE_OUTBOX_REASON);
                logWarn("Outbox entry {} is not a record; kept in {}", id, kept);
                continue;
            }
            queue.push_back(Pending{id, std::move(rec->path), std::move(rec->value), false, 0, 0});
        }
    }

    void settle(const std::string& id, const HttpResponse& res) {
        // The id ties the answer to the record that was sent; without this test a second answer to
        // one request could settle the next record.
        if (!inFlight || queue.empty() || queue.front().id != id) return;
        inFlight = false;
        Pending& p = queue.front();
        const std::string what = treePathText(p.path);
        std::string reason;
        switch (classifyAnswer(res, p.value, policy.auth, reason)) {
            case AnswerOutcome::Delivered:
                outbox->remove(p.id);
                logUploaded(what, policy.url);
                ++stats.delivered;
                queue.pop_front();
                return;
            case AnswerOutcome::Final: {
                const std::string kept = keepAside(p.id, outboxRecordJson(p.path, p.value), reason);
                logRefused(what, policy.url, reason, kept);
                ++stats.failed;
                queue.pop_front();
                return;
            }
            case AnswerOutcome::Retry:
                break;
        }
        // pump() has already counted this attempt, so the first failure passes 1. With a wait of 2
        // at clock 10, dueAt is 12 and pump() sends nothing before that.
        const double wait = retryDelay(policy, p.attempts, res, rng);
        p.dueAt = clock() + wait;
        logRetrying(what, reason, p.attempts, wait);
    }

    bool holding() const { return policy.url.host.empty(); }

    void pump() {
        if (holding() || inFlight || queue.empty()) return;
        Pending& p = queue.front();
        if (p.dueAt > clock()) return;
        if (p.attempts > 0) ++stats.retries;
        ++p.attempts;
        // Set before the send: settle() would otherwise ignore an answer that comes inside send(),
        // and the flag set afterwards would block the queue. That answer may also pop the record,
        // so p must not be used after the call.
        inFlight = true;
        // The answer may come at once (a request that cannot start) or in a later turn of the loop,
        // possibly after the database is gone.
        http->send(uploadRequest(policy, p.path, p.value),
                   [weak = weak_from_this(), id = p.id](HttpResponse res) {
                       if (const auto s = weak.lock()) s->settle(id, res);
                   });
    }
};

MainLoopDatabase::MainLoopDatabase(UploadPolicy policy, std::shared_ptr<OutboxStore> outbox,
                                   std::shared_ptr<AsyncHttpClient> http, std::function<double()> clock)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.policy = std::move(policy);
    s.outbox = outbox ? std::move(outbox) : std::make_shared<MemoryOutboxStore>();
    s.http = std::move(http);
    s.clock = std::move(clock);
    // Needs the outbox set above, and comes before any put(), so earlier records are ahead of new
    // ones.
    s.restore();
    const std::string left =
        s.queue.empty() ? std::string() : ", " + std::to_string(s.queue.size()) + " left by an earlier run";
    if (s.holding())
        logLine("First-death records are kept in {} until the database's address is known{}",
                s.outbox->describe(), left);
    else
        logLine("Hosted database {}; outbox {}{}", s.policy.url.toString(), s.outbox->describe(), left);
}

MainLoopDatabase::~MainLoopDatabase() {
    const size_t left = state_->queue.size();
    if (left > 0 && !holding())
        logLine("{} upload(s) not delivered to {}: kept in {}", left, state_->policy.url.toString(),
                state_->outbox->describe());
}

void MainLoopDatabase::put(const std::vector<std::string>& path, nlohmann::json body) {
    if (path.empty()) return;  // the whole tree is never written from here
    State& s = *state_;
    // Tested before the outbox is touched, so a dropped record leaves nothing there. With a
    // capacity of 3, four fresh records fit: one in flight and three waiting. While holding,
    // nothing leaves the queue, so the limit covers the whole run.
    if (s.freshWaiting() >= s.policy.queueCapacity) {
        ++s.stats.dropped;
        logQueueFull(s.policy.queueCapacity, treePathText(path));
        return;
    }
    Pending p;
    p.id = makeUniqueKey();
    p.path = path;
    p.value = std::move(body);
    if (!s.outbox->write(p.id, outboxRecordText(outboxRecordJson(p.path, p.value))))
        logWarn("Could not write {} to the outbox {}; sending it from memory", treePathText(path),
                s.outbox->describe());
    s.queue.push_back(std::move(p));
}

void MainLoopDatabase::setValue(const std::vector<std::string>& path, const std::string& value) {
    put(path, nlohmann::json(value));
}

void MainLoopDatabase::setChildren(const std::vector<std::string>& path,
                                   const std::vector<std::pair<std::string, std::string>>& children) {
    put(path, childrenObject(children));
}

std::string MainLoopDatabase::makeKey() {
    return makeUniqueKey();
}

void MainLoopDatabase::pump() {
    state_->pump();
}

bool MainLoopDatabase::idle() const {
    // A record stays at the front until settled, so records held for lack of an address or waiting
    // for a retry keep this false.
    return state_->queue.empty() && !state_->inFlight;
}

UploadStats MainLoopDatabase::stats() const {
    UploadStats out = state_->stats;
    // Counts the record in flight and those restored from the outbox too.
    out.pending = state_->queue.size();
    return out;
}

bool MainLoopDatabase::holding() const {
    return state_->holding();
}

std::string MainLoopDatabase::describe() const {
    return holding() ? std::string() : state_->policy.url.toString();
}

}  // namespace mv
