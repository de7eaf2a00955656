/*
 * Makes one HTTP or HTTPS request per call on a client built for that call, blocking until an
 * answer, an error or the deadline. While the request runs, inFlight_ points at that local client
 * under mutex_, so cancel() can stop it from another thread. A watchdog thread stops the same
 * client when the request timeout runs out. Once cancel() has been called, cancelled_ stays set
 * and later sends return at once.
 */
#include "desktop/httplib_client.h"

#include <httplib.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

namespace mv {

namespace {

// Fractions of a second survive: 2.5 becomes 2500000 microseconds. Anything below a microsecond is
// cut off.
std::chrono::microseconds toMicros(double seconds) {
    return std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
}

// The system's trusted certificates (and the extra file, when given) in a store of its own: the
// SSL context takes ownership of the store it is handed.
X509_STORE* trustStore(const std::string& extraCaFile) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    X509_STORE_set_default_paths(store);
    if (!extraCaFile.empty()) X509_STORE_load_file(store, extraCaFile.c_str());
    return store;
}

std::optional<double> retryAfter(const httplib::Response& res) {
    if (!res.has_header("Retry-After")) return std::nullopt;
    return parseRetryAfter(res.get_header_value("Retry-After"));
}

}  // namespace

HttplibClient::HttplibClient(HttplibClientOptions options) : options_(std::move(options)) {}

HttplibClient::~HttplibClient() = default;

HttpResponse HttplibClient::send(const HttpRequest& request) {
    std::unique_ptr<httplib::ClientImpl> cli;
    const bool tls = request.server.scheme == "https";
    if (tls) {
        auto ssl = std::make_unique<httplib::SSLClient>(request.server.host, request.server.port);
        ssl->enable_server_certificate_verification(true);
        if (X509_STORE* store = trustStore(options_.extraCaFile)) ssl->set_ca_cert_store(store);
        cli = std::move(ssl);
    } else {
        cli = std::make_unique<httplib::ClientImpl>(request.server.host, request.server.port);
    }
    cli->set_connection_timeout(toMicros(request.connectTimeoutSeconds));
    cli->set_read_timeout(toMicros(request.requestTimeoutSeconds));
    cli->set_write_timeout(toMicros(request.requestTimeoutSeconds));
    cli->set_keep_alive(false);
    cli->set_follow_location(false);  // a redirect is answered as it is, the token stays with its host

    httplib::Request req;
    req.method = request.method;
    req.path = request.target;
    req.body = request.body;
    // A PUT, PATCH or POST names its content type even with an empty body; other methods do so
    // only when they carry one.
    if (!request.body.empty() || request.method == "PUT" || request.method == "PATCH" ||
        request.method == "POST")
        req.set_header("Content-Type", request.contentType);

    // The read and write timeouts bound each wait, not the whole exchange: a server that trickles its
    // answer is cut off at the request's deadline.
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under the same lock that publishes inFlight_, so a cancel() that came earlier is
        // seen here and no connection is opened.
        if (cancelled_) return HttpResponse{0, {}, "Canceled", std::nullopt};
        inFlight_ = cli.get();
    }
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(doneMutex);
        // The predicate covers an exchange that finishes before this thread starts waiting: done
        // is already true and the wait returns at once.
        if (!doneCv.wait_for(lock, toMicros(request.requestTimeoutSeconds), [&] { return done; }))
            cli->stop();
    });
    httplib::Result res = cli->send(req);
    {
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
    }
    doneCv.notify_all();
    // The watchdog uses cli and the locals by reference, so it must have ended before send()
    // returns.
    watchdog.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before cli is destroyed, or a later cancel() would call stop() on a dead client.
        inFlight_ = nullptr;
    }

    HttpResponse out;
    if (!res) {
        out.error = httplib::to_string(res.error());
        if (tls && res.error() == httplib::Error::SSLServerVerification) {
            // The cast holds because tls is true only when an SSLClient was built above.
            auto* ssl = static_cast<httplib::SSLClient*>(cli.get());
            out.error += std::string(": ") + X509_verify_cert_error_string(ssl->get_openssl_verify_result());
        }
        return out;
    }
    // An HTTP error status such as 404 is still an answer: it goes out with its body and leaves
    // error unset.
    out.status = res->status;
    out.body = res->body;
    out.retryAfterSeconds = retryAfter(res.value());
    return out;
}

void HttplibClient::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    if (inFlight_) inFlight_->stop();
}

}  // namespace mv
