#pragma once
// The rules every uploader of first-death records follows, whichever way it waits on the network: the
// request for a record (an idempotent PUT on its own path, the token as auth=), what an answer means
// (delivered, retry, refused for good), the backoff between attempts, the outbox's record format and
// the log lines. The upload engine (services/upload_database.h) and the deaths tool's reader use them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http_client.h"
#include "platform/url.h"

namespace mv {

inline constexpr const char* OUTBOX_DIR_NAME = "outbox";
inline constexpr const char* FAILED_DIR_NAME = "failed";
// Why a record that does not parse was kept aside instead of sent.
inline constexpr const char* UNREADABLE_OUTBOX_REASON = "unreadable outbox file";

struct UploadPolicy {
    Url url;
    std::string auth;  // the token; a secret: never logged, never written to the outbox
    size_t queueCapacity = 64;
    double connectTimeoutSeconds = 5;
    double requestTimeoutSeconds = 15;
    double firstRetrySeconds = 1;  // the backoff doubles from here...
    double maxRetrySeconds = 60;   // ...up to here; each wait is drawn from its upper half
};

// What an uploader did so far.
struct UploadStats {
    uint64_t delivered = 0;  // answered 2xx
    uint64_t failed = 0;     // refused for good, kept aside
    uint64_t dropped = 0;    // not taken: the queue was full
    uint64_t retries = 0;    // attempts after a first one
    size_t pending = 0;      // queued or being sent
};

// What an uploader makes of a server's answer to the PUT of `sent`.
enum class AnswerOutcome {
    Delivered,  // 2xx echoing the written value (or 204)
    Retry,      // no answer, 5xx, 429, or a 2xx that is not the store's echo (a proxy, a login page)
    Final,      // refused for good
};
// `reason` (for log lines and the place refused records are kept) quotes at most the first 200 bytes
// of the body, with the token `auth` cut out.
AnswerOutcome classifyAnswer(const HttpResponse& res, const nlohmann::json& sent, const std::string& auth,
                             std::string& reason);

// The object a write of several children puts at its path: {name: value, ...}.
nlohmann::json childrenObject(const std::vector<std::pair<std::string, std::string>>& children);
// The PUT that writes `value` at `path` of the tree.
HttpRequest uploadRequest(const UploadPolicy& policy, const std::vector<std::string>& path,
                          const nlohmann::json& value);
// "/prefix/a/b.json?auth=...": the target of a path of the tree, with the token when there is one.
std::string authTarget(const Url& url, const std::string& auth, const std::vector<std::string>& path);

// Seconds to wait before attempt `attempt` + 1 after attempt `attempt` (from 1) failed with `res`:
// exponential with jitter, or the server's Retry-After when that is longer, never above the maximum.
double retryDelay(const UploadPolicy& policy, int attempt, const HttpResponse& res, std::mt19937_64& rng);

// A record in the outbox as an earlier run wrote it: its non-empty path of names and its value; none
// for a text that is not one (cut off, damaged, or another program's).
struct OutboxRecord {
    std::vector<std::string> path;
    nlohmann::json value;
};
std::optional<OutboxRecord> parseOutboxRecord(const std::string& text);
// {"method": "PUT", "path": [...], "value": ..., "created": time}: how a record waits in the outbox.
nlohmann::json outboxRecordJson(const std::vector<std::string>& path, const nlohmann::json& value);
// The text of a record for the outbox or the refused ones; never throws, even on bytes that are not
// UTF-8 (a damaged file kept aside as text).
std::string outboxRecordText(const nlohmann::json& record, int indent = -1);
// What an unreadable outbox entry is kept aside as: its JSON when it parses, else its text.
nlohmann::json unreadableOutboxValue(const std::string& text);

// `text` with every occurrence of `secret` (as given and percent-encoded) replaced by "***".
std::string scrubSecret(std::string text, const std::string& secret);
// At most the first 200 bytes of an answer's body, on one line, with `secret` cut out: the whole body is
// scrubbed before it is shortened, and a start of the secret that the cut leaves at the end is
// scrubbed too.
std::string shownBody(const std::string& body, const std::string& secret);
// "FirstDie_1/10to15/key", for log lines.
std::string treePathText(const std::vector<std::string>& path);

// The log lines of an upload, the same from every uploader.
void logUploaded(const std::string& what, const Url& url);
void logRefused(const std::string& what, const Url& url, const std::string& reason,
                const std::string& keptIn);
void logRetrying(const std::string& what, const std::string& reason, int attempt, double waitSeconds);
void logQueueFull(size_t capacity, const std::string& what);

}  // namespace mv
