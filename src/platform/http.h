#pragma once
// HTTP as the browser gives it: a request goes out and its answer comes back later, on the main
// thread, through a callback (a request that cannot even start is answered at once). The requests and
// answers are the same as the blocking client's (platform/http_client.h), so the rules built on them
// (services/upload_rules.h) serve both.
#include <string>

#include "platform/callback.h"
#include "platform/http_client.h"

namespace mv {

class AsyncHttpClient {
  public:
    virtual ~AsyncHttpClient() = default;
    // Never blocks; `done` is called once, on the thread that sent.
    using Done = SmallFunction<void(HttpResponse)>;
    virtual void send(HttpRequest request, Done done) = 0;
};

// "https://host:port" + the request's target: the whole address the request goes to.
std::string requestUrl(const HttpRequest& request);

}  // namespace mv
