#pragma once
// HTTP and HTTPS with cpp-httplib over OpenSSL. HTTPS checks the server's certificate and name against
// the system's certificate store; nothing here ever turns that check off.
#include <memory>
#include <mutex>
#include <string>

#include "platform/http_client.h"

namespace httplib {
class ClientImpl;
}

namespace mv {

struct HttplibClientOptions {
    // A PEM file of certificates trusted besides the system's (a private certificate authority).
    std::string extraCaFile;
};

class HttplibClient : public HttpClient {
  public:
    explicit HttplibClient(HttplibClientOptions options = {});
    ~HttplibClient() override;

    HttpResponse send(const HttpRequest& request) override;
    // Ends the request in flight and every later one: for shutting down.
    void cancel() override;

  private:
    HttplibClientOptions options_;
    std::mutex mutex_;
    httplib::ClientImpl* inFlight_ = nullptr;  // the client of the request being made, under mutex_
    bool cancelled_ = false;
};

}  // namespace mv
