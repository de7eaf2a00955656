/*
 * Turns a record into its PUT and a server's answer into a decision, keeping no state between
 * calls. A path becomes a target and then a request; the response goes to classifyAnswer, and
 * after a Retry retryDelay gives the wait. Response text passes through scrubSecret before it
 * becomes a reason, so the log functions print what they are given without looking for the token
 * again. The outbox functions write a record as JSON and read it back, and damaged text yields an
 * empty result or plain text instead of an exception.
 */
#include "services/upload_rules.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "services/local_analytics.h"

namespace mv {

namespace {
constexpr size_t SHOWN_BODY = 200;  // of an error answer, in log lines and failure reasons
}  // namespace

// Names are joined unescaped, so the result is for reading only: {"a", "b"} gives "a/b", and an
// empty path gives an empty text.
std::string treePathText(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& s : path) out += (out.empty() ? "" : "/") + s;
    return out;
}

std::string shownBody(const std::string& body, const std::string& secret) {
    const std::string whole = scrubSecret(body, secret);
    std::string b = whole.substr(0, SHOWN_BODY);
    if (whole.size() > SHOWN_BODY && !secret.empty()) {
        // The cut may have left the start of a token at the end: that part goes too.
        for (const std::string& form : {secret, percentEncode(secret)}) {
            // Tries the longest ending of b first and stops at the first one that begins this
            // form. With the secret "abcdef" and a cut ending in "xabc", n = 3 matches and the end
            // becomes "x***". Even one matching character is masked.
            size_t longest = 0;
            for (size_t n = std::min(form.size(), b.size()); n > 0 && longest == 0; --n)
                if (b.compare(b.size() - n, n, form, 0, n) == 0) longest = n;
            if (longest > 0) {
                b.resize(b.size() - longest);
                b += "***";
            }
        }
    }
    for (char& c : b)
        if (c == '\n' || c == '\r') c = ' ';
    // Judged by whole, because the masking above may have changed the length of b.
    return whole.size() > SHOWN_BODY ? b + "..." : b;
}

// Log lines, failure reasons and error texts pass through here: the token never gets out, even when
// a server echoes it.
std::string scrubSecret(std::string text, const std::string& secret) {
    // An empty needle is found at every position, so without this return the loop below would keep
    // inserting stars.
    if (secret.empty()) return text;
    // The search resumes 3 characters on, just past the inserted "***"; otherwise a secret made of
    // stars would match its own replacement forever.
    for (const std::string& form : {secret, percentEncode(secret)})
        for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 3))
            text.replace(at, form.size(), "***");
    return text;
}

std::string authTarget(const Url& url, const std::string& auth, const std::vector<std::string>& path) {
    std::string t = treeTarget(url, path);
    // Encoding keeps characters such as & or # in the token from ending the parameter early. The
    // target now carries the token, so log lines use the Url instead.
    if (!auth.empty()) t += "?auth=" + percentEncode(auth);
    return t;
}

nlohmann::json childrenObject(const std::vector<std::pair<std::string, std::string>>& children) {
    // Starting from an object makes an empty list give {} instead of null. When a name occurs
    // twice, the later value wins.
    nlohmann::json body = nlohmann::json::object();
    for (const auto& [name, value] : children) body[name] = value;
    return body;
}

HttpRequest uploadRequest(const UploadPolicy& policy, const std::vector<std::string>& path,
                          const nlohmann::json& value) {
    HttpRequest req;
    req.method = "PUT";
    req.server = policy.url;
    req.target = authTarget(policy.url, policy.auth, path);
    req.body = value.dump();
    req.connectTimeoutSeconds = policy.connectTimeoutSeconds;
    req.requestTimeoutSeconds = policy.requestTimeoutSeconds;
    return req;
}

double retryDelay(const UploadPolicy& policy, int attempt, const HttpResponse& res, std::mt19937_64& rng) {
    // With a first wait of 1 s and a maximum of 60 s, attempt 4 gives 8 s and attempt 7 gives 64,
    // cut to 60. Attempts below 1 count as 1, and a power too large for a double becomes infinity,
    // which the minimum also cuts.
    const double full = std::min(policy.maxRetrySeconds,
                                 policy.firstRetrySeconds * std::ldexp(1.0, std::max(attempt, 1) - 1));
    std::uniform_real_distribution<double> half(0.5, 1.0);
    // Drawing from half to the full wait spreads out clients that failed together: a full wait of
    // 8 s becomes 4 to 8 s.
    double d = full * half(rng);
    // The server's wish can only lengthen the wait, and is capped first: 120 s asked with a
    // maximum of 60 gives 60.
    if (res.retryAfterSeconds) d = std::max(d, std::min(*res.retryAfterSeconds, policy.maxRetrySeconds));
    return d;
}

AnswerOutcome classifyAnswer(const HttpResponse& res, const nlohmann::json& sent, const std::string& auth,
                             std::string& reason) {
    if (!res.answered()) {
        reason = "no answer: " + scrubSecret(res.error, auth);
        return AnswerOutcome::Retry;
    }
    const std::string status = "HTTP " + std::to_string(res.status);
    if (res.ok()) {
        // A proxy or a login page can answer 200 too: the store echoes what it wrote.
        if (res.status == 204) return AnswerOutcome::Delivered;
        const nlohmann::json echoed = nlohmann::json::parse(res.body, nullptr, false);
        // Compares parsed values, so spacing and key order in the echo don't matter. A body that
        // is not JSON is discarded without throwing and falls through to Retry.
        if (!echoed.is_discarded() && echoed == sent) return AnswerOutcome::Delivered;
        reason = status + " with an answer that is not the written value: " + shownBody(res.body, auth);
        return AnswerOutcome::Retry;
    }
    reason = status + " " + shownBody(res.body, auth);
    if (res.status == 429 || res.status >= 500) return AnswerOutcome::Retry;
    return AnswerOutcome::Final;
}

std::optional<OutboxRecord> parseOutboxRecord(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    // The contains() checks must come before the lookups, since operator[] on a const object
    // requires the key to exist. A "value" of null is accepted; only a missing one is refused.
    if (!j.is_object() || !j.contains("path") || !j["path"].is_array() || !j.contains("value"))
        return std::nullopt;
    OutboxRecord r;
    for (const auto& s : j["path"]) {
        if (!s.is_string()) return std::nullopt;
        r.path.push_back(s.get<std::string>());
    }
    if (r.path.empty()) return std::nullopt;
    r.value = j["value"];
    return r;
}

nlohmann::json outboxRecordJson(const std::vector<std::string>& path, const nlohmann::json& value) {
    // The token is not part of the record; uploadRequest adds it from the policy on sending.
    return {{"method", "PUT"}, {"path", path}, {"value", value}, {"created", wallClockIso8601()}};
}

// A damaged record kept as text may hold bytes that are not UTF-8, which the strict dump throws on.
std::string outboxRecordText(const nlohmann::json& record, int indent) {
    // Invalid bytes become the Unicode replacement character, so a kept text may differ from the
    // damaged original there.
    return record.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json unreadableOutboxValue(const std::string& text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    return j.is_discarded() ? nlohmann::json(text) : j;
}

void logUploaded(const std::string& what, const Url& url) {
    logLine("Uploaded {} to {}", what, url.toString());
}

void logRefused(const std::string& what, const Url& url, const std::string& reason,
                const std::string& keptIn) {
    logWarn("Upload of {} to {} refused ({}); not retried, kept in {}", what, url.toString(), reason, keptIn);
}

void logRetrying(const std::string& what, const std::string& reason, int attempt, double waitSeconds) {
    if (attempt == 1)
        logWarn("Upload of {} failed ({}); retrying with backoff, next in {:.1f} s", what, reason,
                waitSeconds);
    else
        logLine("Upload of {} failed again ({}), attempt {}; next in {:.1f} s", what, reason, attempt,
                waitSeconds);
}

void logQueueFull(size_t capacity, const std::string& what) {
    logWarn("Upload queue is full ({} records): dropped the write of {}", capacity, what);
}

}  // namespace mv
