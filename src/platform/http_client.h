#pragma once
// What the game needs of an HTTP client: one blocking request at a time, made from a worker thread.
// The desktop build answers with cpp-httplib over OpenSSL (src/desktop); a browser build can answer
// with a synchronous fetch made from its worker.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.h"

namespace mv {

struct HttpRequest {
    std::string method;  // "GET", "PUT", "PATCH", "POST", "DELETE"
    Url server;          // scheme, host and port; its path is ignored
    std::string target;  // path and query, already escaped: "/base/FirstDie_1.json?auth=..."
    std::string body;
    std::string contentType = "application/json";
    double connectTimeoutSeconds = 5;
    double requestTimeoutSeconds = 15;  // the whole exchange, from connecting to the last byte
};

struct HttpResponse {
    int status = 0;  // 0: no answer (could not connect, timed out, refused certificate, cancelled)
    std::string body;
    std::string error;                        // why there is no answer; never holds the request's target
    std::optional<double> retryAfterSeconds;  // the server's Retry-After, in seconds

    bool answered() const { return status != 0; }
    bool ok() const { return status >= 200 && status < 300; }
};

// A Retry-After header given in seconds ("120", "1.5"): a finite number of seconds, or none for
// anything else (an HTTP date, a sign, an exponent, "nan", "inf"), which leaves the backoff as it is.
std::optional<double> parseRetryAfter(std::string_view value);

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Blocks until the answer, a failure or the request's timeout. Never throws.
    virtual HttpResponse send(const HttpRequest& request) = 0;
    // Any thread: ends the requests in flight (they come back without an answer).
    virtual void cancel() {}
};

}  // namespace mv
