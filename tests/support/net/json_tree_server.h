#pragma once
// A hosted JSON database on the loopback for tests: cpp-httplib's server keeping one JSON tree, with
// the REST protocol of the real service (PUT, PATCH, GET, POST, DELETE on "<path>.json", the token in
// "auth=") and switches to fail, stall and answer garbage.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}

namespace mv::testing {

// A port on the loopback that nothing listens on.
int closedPort();

struct TlsFiles {
    std::string certFile;
    std::string keyFile;
};

// A self-signed certificate for `altNames` (OpenSSL's subjectAltName syntax), made with OpenSSL and
// written into `dir`.
TlsFiles makeSelfSignedCertificate(const std::string& dir,
                                   const std::string& altNames = "IP:127.0.0.1,DNS:localhost");

class JsonTreeServer {
  public:
    struct Seen {
        std::string method;
        std::string path;  // as requested, "/FirstDie_1/10to15/KEY.json"
        std::string auth;  // the auth= parameter
        std::string body;
        int status = 0;  // what it was answered
    };

    // Listens on 127.0.0.1 on a port of the system's choosing; HTTPS with `tls`.
    explicit JsonTreeServer(std::optional<TlsFiles> tls = std::nullopt);
    ~JsonTreeServer();
    JsonTreeServer(const JsonTreeServer&) = delete;
    JsonTreeServer& operator=(const JsonTreeServer&) = delete;

    int port() const { return port_; }
    std::string url() const;  // "http://127.0.0.1:PORT" (https with TLS)

    // Requests without this token get 401 {"error": "Permission denied"}.
    void requireAuth(std::string token);
    // The next `count` requests (-1: all) get `status` with {"error": ...} (or `body`), changing nothing.
    void failNext(int count, int status, std::string body = "");
    // The next `count` requests get 200 with an HTML page, changing nothing.
    void garbageNext(int count);
    // The next `count` requests get 200 and a body that trickles in a byte every 50 ms until the
    // client gives up or the server ends.
    void trickleNext(int count);
    // Every write is stored at once and answered `seconds` later (held meanwhile, as by a stall).
    void delayAnswers(double seconds);
    // Requests wait, unanswered, until release() (or the server's end).
    void stall();
    void release();

    nlohmann::json tree() const;
    void setTree(nlohmann::json tree);
    std::vector<Seen> requests() const;
    size_t waiting() const;  // requests held by a stall right now
    // Waits until `n` requests were answered (or held, for `held`); false after `seconds`.
    bool waitForRequests(size_t n, double seconds) const;
    bool waitForHeld(size_t n, double seconds) const;

  private:
    void handle(const std::string& method, const void* request, void* response);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    nlohmann::json tree_;
    std::vector<Seen> seen_;
    std::string token_;
    int failCount_ = 0;
    int failStatus_ = 0;
    std::string failBody_;
    double answerDelay_ = 0;
    int garbageCount_ = 0;
    int trickleCount_ = 0;
    bool stalled_ = false;
    bool stopping_ = false;
    size_t held_ = 0;
    int nextKey_ = 0;
};

}  // namespace mv::testing
