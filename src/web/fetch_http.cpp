#include "web/fetch_http.h"

#include <cstring>
#include <memory>
#include <vector>

#include <emscripten/fetch.h>

namespace mv {

namespace {

// What one request keeps alive until the browser answers: the strings fetch points into.
struct Pending {
    HttpRequest request;
    std::vector<const char*> headers;  // name, value, ..., null
    std::function<void(HttpResponse)> done;
};

void finish(emscripten_fetch_t* fetch, bool answered) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(fetch->userData));
    HttpResponse r;
    r.status = answered || fetch->status > 0 ? fetch->status : 0;
    if (fetch->data && fetch->numBytes > 0) r.body.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
    if (r.status == 0) r.error = fetch->statusText[0] ? fetch->statusText : "no answer";
    emscripten_fetch_close(fetch);
    if (pending->done) pending->done(std::move(r));
}

}  // namespace

void FetchHttpClient::send(HttpRequest request, std::function<void(HttpResponse)> done) {
    auto pending = std::make_unique<Pending>(Pending{std::move(request), {}, std::move(done)});
    for (const auto& [name, value] : pending->request.headers) {
        pending->headers.push_back(name.c_str());
        pending->headers.push_back(value.c_str());
    }
    pending->headers.push_back(nullptr);

    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strncpy(attr.requestMethod, pending->request.method.c_str(), sizeof attr.requestMethod - 1);
    attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
    attr.timeoutMSecs = static_cast<unsigned long>(pending->request.timeoutSeconds * 1000);
    attr.requestHeaders = pending->headers.data();
    if (!pending->request.body.empty()) {
        attr.requestData = pending->request.body.data();
        attr.requestDataSize = pending->request.body.size();
    }
    attr.onsuccess = [](emscripten_fetch_t* f) { finish(f, true); };
    attr.onerror = [](emscripten_fetch_t* f) { finish(f, false); };
    attr.userData = pending.get();
    const std::string url = pending->request.url;
    Pending* owned = pending.release();  // finish() takes it back
    if (!emscripten_fetch(&attr, url.c_str())) {
        std::unique_ptr<Pending> back(owned);
        HttpResponse r;
        r.error = "the request could not be started";
        if (back->done) back->done(std::move(r));
    }
}

}  // namespace mv
