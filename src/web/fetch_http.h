#pragma once
// HTTP in the browser through emscripten's fetch (the page's own fetch; no thread): the answer comes
// back on the page's thread once the browser has it.
#include "platform/http.h"

namespace mv {

class FetchHttpClient : public AsyncHttpClient {
  public:
    void send(HttpRequest request, Done done) override;
};

}  // namespace mv
