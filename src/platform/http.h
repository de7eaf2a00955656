#pragma once
// HTTP as the platform gives it: a request goes out and its answer comes back later, on the main
// thread, through a callback (a request that cannot even start is answered at once). The desktop can
// answer from a worker through the main-thread queue; the browser answers through fetch, which calls
// back on the page's only thread. Callers never block, so the same code runs in both builds.
#include <functional>
#include <map>
#include <string>

namespace mv {

struct HttpRequest {
    std::string method = "GET";  // GET, PUT, PATCH, POST, DELETE
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
    double timeoutSeconds = 10;
};

struct HttpResponse {
    int status = 0;  // 0: no answer (network error, timeout, refused)
    std::string body;
    std::string error;  // why there was no answer
    bool ok() const { return status >= 200 && status < 300; }
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual void send(HttpRequest request, std::function<void(HttpResponse)> done) = 0;
};

}  // namespace mv
