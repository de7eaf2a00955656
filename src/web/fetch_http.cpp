#include "web/fetch_http.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <emscripten.h>
#include <emscripten/fetch.h>

namespace mv {

namespace {

// What one request keeps alive until the browser answers: the strings fetch points into.
struct Pending {
    HttpRequest request;
    std::string url;
    std::vector<const char*> headers;  // name, value, ..., null
    AsyncHttpClient::Done done;
    double startedMs = 0;
};

// Whether `url` is on another origin than the page's (node has no page: never).
// The JavaScript below is not C++.
// clang-format off
EM_JS(int, mv_fetch_cross_origin, (const char* url), {
    try {
        if (typeof location === "undefined") return 0;
        return new URL(UTF8ToString(url), location.href).origin !== location.origin ? 1 : 0;
    } catch (e) {
        return 0;
    }
});
// clang-format on

// What a request that got no answer met. The browser tells a page nothing about why (a refused
// connection and a server that does not allow the page's origin look alike to it); for another origin
// the second is the likely one, and the README says what such a server has to answer.
std::string noAnswer(const Pending& p) {
    const double seconds = (emscripten_get_now() - p.startedMs) / 1000;
    if (p.request.requestTimeoutSeconds > 0 && seconds >= p.request.requestTimeoutSeconds * 0.95)
        return "no answer within " + std::to_string(static_cast<int>(p.request.requestTimeoutSeconds)) + " s";
    if (mv_fetch_cross_origin(p.url.c_str()))
        return "the browser blocked the request (likely cause: the server does not allow this page's origin; "
               "see \"Play on a phone (the web build)\" in the README for what it must answer) or could "
               "not reach the server";
    return "the server could not be reached";
}

// The Retry-After of an answer, when the browser lets the page see it (a cross-origin server has to
// expose it).
std::optional<double> retryAfter(emscripten_fetch_t* fetch) {
    const size_t size = emscripten_fetch_get_response_headers_length(fetch);
    if (size == 0) return std::nullopt;
    std::string text(size + 1, '\0');
    emscripten_fetch_get_response_headers(fetch, text.data(), text.size());
    std::optional<double> out;
    char** headers = emscripten_fetch_unpack_response_headers(text.c_str());
    for (char** h = headers; h && h[0] && h[1]; h += 2) {
        std::string name = h[0];
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "retry-after") out = parseRetryAfter(h[1]);
    }
    if (headers) emscripten_fetch_free_unpacked_response_headers(headers);
    return out;
}

void finish(emscripten_fetch_t* fetch, bool answered) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(fetch->userData));
    HttpResponse r;
    r.status = answered || fetch->status > 0 ? fetch->status : 0;
    if (fetch->data && fetch->numBytes > 0) r.body.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
    // Never the address, which may carry a token.
    if (r.status == 0) r.error = noAnswer(*pending);
    if (r.status != 0) r.retryAfterSeconds = retryAfter(fetch);
    emscripten_fetch_close(fetch);
    if (pending->done) pending->done(std::move(r));
}

}  // namespace

void FetchHttpClient::send(HttpRequest request, Done done) {
    auto pending = std::make_unique<Pending>();
    pending->url = requestUrl(request);
    pending->request = std::move(request);
    pending->done = std::move(done);
    pending->startedMs = emscripten_get_now();
    if (!pending->request.body.empty() && !pending->request.contentType.empty()) {
        pending->headers.push_back("Content-Type");
        pending->headers.push_back(pending->request.contentType.c_str());
    }
    pending->headers.push_back(nullptr);

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strncpy(attr.requestMethod, pending->request.method.c_str(), sizeof attr.requestMethod - 1);
    // Straight to the network: without REPLACE emscripten first looks in its own cache, whose miss
    // leaves a stale 404 "Not Found" on a request that then gets no answer.
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_REPLACE;
    // The browser has no separate connect timeout: the whole exchange is bounded.
    attr.timeoutMSecs = static_cast<unsigned long>(pending->request.requestTimeoutSeconds * 1000);
    attr.requestHeaders = pending->headers.data();
    if (!pending->request.body.empty()) {
        attr.requestData = pending->request.body.data();
        attr.requestDataSize = pending->request.body.size();
    }
    attr.onsuccess = [](emscripten_fetch_t* f) { finish(f, true); };
    attr.onerror = [](emscripten_fetch_t* f) { finish(f, false); };
    attr.userData = pending.get();
    const std::string url = pending->url;
    Pending* owned = pending.release();  // finish() takes it back
    if (!emscripten_fetch(&attr, url.c_str())) {
        std::unique_ptr<Pending> back(owned);
        HttpResponse r;
        r.error = "the request could not be started";
        if (back->done) back->done(std::move(r));
    }
}

}  // namespace mv
