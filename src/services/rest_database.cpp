/*
 * Sets up the upload engine with a file outbox and a blocking transport; apart from that queue,
 * one direct GET reads a hosted tree.
 */
#include "services/rest_database.h"

#include "services/file_outbox.h"
#include "services/upload_transports.h"

namespace mv {

// Neither holding nor quiet; with no clock passed, the engine times its retries by the steady
// clock.
RestDatabase::RestDatabase(RestDatabaseOptions options, std::shared_ptr<HttpClient> http)
    : UploadDatabase({static_cast<const UploadPolicy&>(options), false, false},
                     openFileOutbox(options.outboxDir),
                     std::make_shared<BlockingHttpTransport>(options, std::move(http))) {}

nlohmann::json readHostedTree(HttpClient& http, const Url& url, const std::string& auth,
                              const std::vector<std::string>& path, std::string& error) {
    HttpRequest req;
    req.method = "GET";
    req.server = url;
    req.target = authTarget(url, auth, path);
    const HttpResponse res = http.send(req);
    if (!res.answered()) {
        // The client's own error text goes through the scrubber because the request carried the
        // token.
        error = "no answer from " + url.toString() + ": " + scrubSecret(res.error, auth);
        return nlohmann::json::value_t::discarded;
    }
    if (!res.ok()) {
        error =
            url.toString() + " answered HTTP " + std::to_string(res.status) + " " + shownBody(res.body, auth);
        return nlohmann::json::value_t::discarded;
    }
    // With exceptions off, bad JSON parses to a discarded value, returned as it is; on success
    // `error` stays untouched.
    nlohmann::json j = nlohmann::json::parse(res.body, nullptr, false);
    if (j.is_discarded())
        error = url.toString() + " answered something that is not JSON: " + shownBody(res.body, auth);
    return j;
}

}  // namespace mv
