/*
 * Three ways to carry a record to a store, all reporting through the same done callback. The two
 * HTTP transports build the request with uploadRequest and judge the response with answerOf, one
 * before send() returns and the other in a callback. The tree transport applies the write to a
 * JSON tree in memory, guarded by a mutex, and then rewrites the whole file if it has a path.
 */
#include "services/upload_transports.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log.h"

namespace mv {

namespace fs = std::filesystem;

UploadAnswer answerOf(const HttpResponse& res, const nlohmann::json& value, const std::string& auth) {
    UploadAnswer a;
    a.outcome = classifyAnswer(res, value, auth, a.reason);
    a.retryAfterSeconds = res.retryAfterSeconds;
    return a;
}

void BlockingHttpTransport::send(const std::vector<std::string>& path, const nlohmann::json& value,
                                 Done done) {
    done(answerOf(http_->send(uploadRequest(policy_, path, value)), value, policy_.auth));
}

void LoopHttpTransport::send(const std::vector<std::string>& path, const nlohmann::json& value, Done done) {
    // The callback may run after send() has returned, so it owns copies of the value and token and
    // doesn't refer to the transport or the caller's arguments.
    http_->send(uploadRequest(policy_, path, value),
                [value, auth = policy_.auth, done = std::move(done)](HttpResponse res) {
                    done(answerOf(res, value, auth));
                });
}

// An empty path means a tree in memory only: nothing is loaded here or written by send().
TreeFileTransport::TreeFileTransport(std::string path) : path_(std::move(path)) {
    if (!path_.empty()) load();
}

void TreeFileTransport::load() {
    std::error_code ec;
    if (!fs::exists(path_, ec)) return;
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    // An empty file doesn't parse either, so it is moved aside like a damaged one.
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_discarded() && j.is_object()) {
        tree_ = std::move(j);
        return;
    }
    // Not ours to repair: keep it for a look and start an empty tree.
    using namespace std::chrono;
    // The time in the name keeps an earlier file set aside from being overwritten by a later one.
    const auto stamp = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    const std::string aside = path_ + ".corrupt-" + std::to_string(stamp);
    fs::rename(path_, aside, ec);
    if (ec)
        logWarn("The database file {} is not a JSON tree and could not be moved aside: {}", path_,
                ec.message());
    else
        logWarn("The database file {} is not a JSON tree; moved aside to {}", path_, aside);
}

void TreeFileTransport::send(const std::vector<std::string>& path, const nlohmann::json& value, Done done) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        nlohmann::json* node = &tree_;
        // Walks to the parent of the last name, creating objects on the way: for {"a", "b", "c"}
        // it ends at b, and c is set below. The path must not be empty, because back() needs an
        // element.
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            nlohmann::json& next = (*node)[path[i]];
            if (!next.is_object()) next = nlohmann::json::object();  // a child under a leaf replaces it
            node = &next;
        }
        nlohmann::json& at = (*node)[path.back()];
        if (value.is_object()) {
            // Children are set one by one, beside the ones there.
            if (!at.is_object()) at = nlohmann::json::object();
            // Writing {"y": 2} over {"x": 1} leaves both; a name already there takes the new
            // value.
            for (auto it = value.begin(); it != value.end(); ++it) at[it.key()] = it.value();
        } else {
            at = value;
        }
        // The text is taken under the lock, so it shows one consistent tree, while the slow disk
        // write happens after the lock is released.
        if (!path_.empty()) text = tree_.dump(2);
    }
    if (!path_.empty()) {
        const std::string tmp = path_ + ".tmp";
        bool ok = false;
        {
            std::ofstream out(tmp, std::ios::out | std::ios::trunc);
            out << text << '\n';
            // Closing flushes the buffer, so a full disk shows up in good() before the rename. The
            // old file is replaced only by a completely written one.
            out.close();
            ok = out.good();
        }
        std::error_code ec;
        if (ok) fs::rename(tmp, path_, ec);
        // The flag stays set, so a lasting disk problem gives one warning instead of one per
        // record.
        if ((!ok || ec) && !writeFailureLogged_) {
            writeFailureLogged_ = true;
            logWarn("Could not write the database file {}", path_);
        }
    }
    // Called without the lock held, so the callback may itself call tree() or send() without
    // deadlocking.
    done(UploadAnswer{AnswerOutcome::Delivered, {}, {}});
}

nlohmann::json TreeFileTransport::tree() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tree_;
}

}  // namespace mv
