// What a hosted database answers: to an upload (status, body, Retry-After) and to the deaths tool's
// listing. Whatever comes back, the upload is delivered, retried or refused for a stated reason, a
// wait asked for is a finite number of seconds, the token never shows in a reason or an error, and the
// listed records are each whole and parsed or kept with the reason they cannot be used.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/http_client.h"
#include "services/rest_database.h"
#include "tools/death_records.h"

namespace {

// Tokens with and without characters the address escapes: a server may echo either form.
constexpr const char* SECRETS[] = {"Zq7tok9Vw2x", "Zq7 tok/en+9Vw="};

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "database answer: %s: %s\n", what, detail.c_str());
    std::abort();
}

class AnsweringClient : public mv::HttpClient {
  public:
    mv::HttpResponse answer;
    mv::HttpResponse send(const mv::HttpRequest&) override { return answer; }
};

void checkNoSecret(const std::string& text, const std::string& secret, const char* what) {
    if (text.find(secret) != std::string::npos || text.find(mv::percentEncode(secret)) != std::string::npos)
        fail(what, text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    mv::fuzz::quietLogs();
    return 0;
}

// Input: a byte choosing the token and the kind of answer, two status bytes, the Retry-After header up
// to a newline, then the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return -1;
    const std::string secret = SECRETS[data[0] & 1];
    const bool noAnswer = (data[0] & 6) == 6;
    const int status = noAnswer ? 0 : 100 + (data[1] * 256 + data[2]) % 500;
    const std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
    const size_t nl = rest.find('\n');
    const std::string_view header = rest.substr(0, nl);
    const std::string body(nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1));

    if (const auto s = mv::parseRetryAfter(header); s && !(std::isfinite(*s) && *s >= 0))
        fail("a Retry-After that is not a finite wait", std::string(header));

    mv::HttpResponse res;
    res.status = status;
    if (noAnswer)
        res.error = body;
    else
        res.body = body;
    res.retryAfterSeconds = mv::parseRetryAfter(header);

    const nlohmann::json sent = {{"PlaybackData", "1,2,3"}, {"Version", "0.1.0"}};
    std::string reason;
    const mv::AnswerOutcome out = mv::classifyAnswer(res, sent, secret, reason);
    if (out != mv::AnswerOutcome::Delivered) {
        if (reason.empty()) fail("not delivered without a reason", body);
        checkNoSecret(reason, secret, "the reason shows the token");
    }
    if (out == mv::AnswerOutcome::Delivered && !(res.status >= 200 && res.status < 300))
        fail("delivered on an answer that is not 2xx", std::to_string(res.status));
    if (out == mv::AnswerOutcome::Final && (res.status == 429 || res.status >= 500 || !res.answered()))
        fail("gave up on an answer worth retrying", std::to_string(res.status));

    // The deaths tool's listing of the records.
    AnsweringClient http;
    http.answer = res;
    mv::Url url;
    url.scheme = "https";
    url.host = "db.example.com";
    url.port = 443;
    std::string error;
    const nlohmann::json tree = mv::readHostedTree(http, url, secret, {"FirstDie_1"}, error);
    if (tree.is_discarded()) {
        if (error.empty()) fail("no tree and no error", body);
        checkNoSecret(error, secret, "the error shows the token");
        return 0;
    }
    const auto records = mv::collectDeaths(nlohmann::json{{"FirstDie_1", tree}, {"FirstDie_2", tree}});
    std::ostringstream shown;
    mv::printDeathList(shown, records);
    for (const mv::DeathRecord& r : records) {
        if (r.good() && (r.turnLow < 0 || r.turnLow % 5 != 0 || r.turnHigh != r.turnLow + 5))
            fail("a good record with a bad turn range", r.dieAt);
        if (const std::string t = mv::keyTime(r.key); !t.empty() && t.size() != 20)
            fail("a key time that is not a UTC time", t);
        std::ostringstream one;
        if (mv::printDeath(one, r) != r.good()) fail("printing a record disagrees with its check", r.path());
        if (mv::findDeaths(records, r.path()).empty()) fail("a listed record cannot be found", r.path());
    }
    return 0;
}
