/*
 * Runs a small HTTP or HTTPS server on a thread of its own and keeps one JSON tree that requests
 * read and change. The routes all lead to handle(), which applies the switches a test has set,
 * then checks the token, then carries out the method on the node that the URL path names. One
 * mutex guards the tree, the switches and the log of requests; one condition variable wakes held
 * requests and waiting tests. The destructor has to wake held requests before it joins the thread.
 * The free functions supply a port without a listener and a certificate for HTTPS.
 */
#include "support/net/json_tree_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace mv::testing {

// Port 0 makes the kernel pick a free port, getsockname() reads the choice back, and the socket is
// closed without ever listening. Nothing reserves the number afterwards, so it stays closed only
// until another socket takes it.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

namespace {

// Empty segments are skipped, so "//a/b.json" gives the same {"a", "b"} as "/a/b.json".
std::vector<std::string> treePath(const std::string& path) {
    // "/a/b.json" -> {"a", "b"}; "/.json" -> {}
    std::string p = path;
    // The size test comes first because size() - 5 would wrap around on a shorter path.
    if (p.size() >= 5 && p.compare(p.size() - 5, 5, ".json") == 0) p.resize(p.size() - 5);
    std::vector<std::string> out;
    size_t start = 0;
    while (start < p.size()) {
        size_t slash = p.find('/', start);
        if (slash == std::string::npos) slash = p.size();
        if (slash > start) out.push_back(p.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// An empty path gives the root. With `create` the result is never null, but whatever stands in the
// way is replaced: creating {"a", "b"} in {"a": 1} turns the 1 into an object. Without `create`
// the tree is left untouched and a missing step gives null.
nlohmann::json* find(nlohmann::json& root, const std::vector<std::string>& path, bool create) {
    nlohmann::json* node = &root;
    for (const std::string& s : path) {
        if (!node->is_object()) {
            if (!create) return nullptr;
            *node = nlohmann::json::object();
        }
        // The contains() test has to come before operator[], which would insert a null under a
        // missing key.
        if (!create && !node->contains(s)) return nullptr;
        node = &(*node)[s];
    }
    return node;
}

// The real service drops empty objects and nulls: a tree never holds them.
void prune(nlohmann::json& j) {
    if (!j.is_object()) return;
    for (auto it = j.begin(); it != j.end();) {
        // Children go first, so that emptiness travels upwards: in {"a": {"b": null}} the null
        // goes, then the emptied "a". The root itself stays, possibly as {}.
        prune(*it);
        if (it->is_null() || (it->is_object() && it->empty()))
            it = j.erase(it);
        else
            ++it;
    }
}

// One deleter with an overload for each OpenSSL type, so that every early throw below still frees
// what was made.
struct Freer {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(X509* x) const { X509_free(x); }
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};

}  // namespace

TlsFiles makeSelfSignedCertificate(const std::string& dir, const std::string& altNames) {
    std::unique_ptr<EVP_PKEY, Freer> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, Freer> cert(X509_new());
    if (!key || !cert) throw std::runtime_error("OpenSSL could not make a key");
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from a minute ago, so that a client whose clock is slightly behind does not find it
    // not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    // The common name is the first of the names: clients fall back on it.
    std::string cn = altNames.substr(0, altNames.find(','));
    cn = cn.substr(cn.find(':') + 1);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()),
                               -1, -1, 0);
    // Issuer equal to subject is what makes the certificate self-issued; the subject must be
    // complete before it is copied here.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, altNames.c_str()},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        std::unique_ptr<X509_EXTENSION, Freer> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
        if (!ext) throw std::runtime_error("OpenSSL could not make an extension");
        // X509_add_ext() adds a copy, so `ext` still owns and frees its own.
        X509_add_ext(cert.get(), ext.get(), -1);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) throw std::runtime_error("OpenSSL could not sign");

    // The counter gives each certificate its own file names, so a second one in the same folder
    // does not overwrite the first.
    static int made = 0;
    const std::string stem = dir + "/tls" + std::to_string(++made);
    TlsFiles files{stem + "-cert.pem", stem + "-key.pem"};
    FILE* c = std::fopen(files.certFile.c_str(), "w");
    FILE* k = std::fopen(files.keyFile.c_str(), "w");
    const bool ok = c && k && PEM_write_X509(c, cert.get()) &&
                    PEM_write_PrivateKey(k, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    if (!ok) throw std::runtime_error("could not write the certificate files");
    return files;
}

JsonTreeServer::JsonTreeServer(std::optional<TlsFiles> tls) : tls_(tls.has_value()), tree_(nullptr) {
    if (tls)
        server_ = std::make_unique<httplib::SSLServer>(tls->certFile.c_str(), tls->keyFile.c_str());
    else
        server_ = std::make_unique<httplib::Server>();
    // For HTTPS this is where a certificate or key that could not be loaded shows up.
    if (!server_->is_valid()) throw std::runtime_error("the test server could not be set up");
    for (const char* method : {"GET", "PUT", "PATCH", "POST", "DELETE"}) {
        auto h = [this, m = std::string(method)](const httplib::Request& req, httplib::Response& res) {
            handle(m, &req, &res);
        };
        const std::string any = R"((/.*))";
        if (std::string(method) == "GET") server_->Get(any, h);
        if (std::string(method) == "PUT") server_->Put(any, h);
        if (std::string(method) == "PATCH") server_->Patch(any, h);
        if (std::string(method) == "POST") server_->Post(any, h);
        if (std::string(method) == "DELETE") server_->Delete(any, h);
    }
    // Binding happens here and not on the thread, so port_ and url() are ready when the
    // constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the test server could not bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Bound and listening already: connections wait in the backlog until the thread accepts them.
}

JsonTreeServer::~JsonTreeServer() {
    {
        // The flag is set under the lock so that a handler about to wait cannot miss it. Held
        // requests then wake and finish; otherwise the join below would wait for them without end.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string JsonTreeServer::url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void JsonTreeServer::requireAuth(std::string token) {
    std::lock_guard<std::mutex> lock(mutex_);
    token_ = std::move(token);
}

void JsonTreeServer::failNext(int count, int status, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    failCount_ = count;
    failStatus_ = status;
    failBody_ = std::move(body);
}

void JsonTreeServer::delayAnswers(double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    answerDelay_ = seconds;
}

void JsonTreeServer::garbageNext(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    garbageCount_ = count;
}

void JsonTreeServer::trickleNext(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    trickleCount_ = count;
}

void JsonTreeServer::stall() {
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = true;
}

void JsonTreeServer::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stalled_ = false;
    }
    changed_.notify_all();
}

nlohmann::json JsonTreeServer::tree() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tree_;
}

void JsonTreeServer::setTree(nlohmann::json tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    tree_ = std::move(tree);
}

std::vector<JsonTreeServer::Seen> JsonTreeServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

size_t JsonTreeServer::waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts requests whose answer is delayed as well as those in a stall, since both raise held_.
    return held_;
}

// `n` counts from the server's start, because seen_ is never cleared. wait_for() returns the
// condition's last value, so requests that came before the call satisfy it at once.
bool JsonTreeServer::waitForRequests(size_t n, double seconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return seen_.size() >= n; });
}

bool JsonTreeServer::waitForHeld(size_t n, double seconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return held_ >= n; });
}

// The order of the checks decides which switch wins: stall, shutdown, failure, trickle, garbage,
// token, path, then the method. The switches after the stall are read once it ends, so a test can
// set them while a request is held. The lock is kept throughout, except inside the waits, so each
// change to the tree is one step for other requests.
void JsonTreeServer::handle(const std::string& method, const void* request, void* response) {
    const auto& req = *static_cast<const httplib::Request*>(request);
    auto& res = *static_cast<httplib::Response*>(response);
    Seen seen{method, req.path, req.get_param_value("auth"), req.body, 0};

    std::unique_lock<std::mutex> lock(mutex_);
    if (stalled_) {
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !stalled_ || stopping_; });
        --held_;
    }
    // Waiting gives up the lock, so other requests may change the tree meanwhile. Callers pass a
    // finished body, never a reference into the tree. The request is logged only after the delay,
    // which is why waitForRequests() counts answered ones.
    const auto answer = [&](int status, const std::string& body, const char* type = "application/json") {
        if (answerDelay_ > 0 && !stopping_) {
            // Stored already; only the answer waits.
            ++held_;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::duration<double>(answerDelay_), [&] { return stopping_; });
            --held_;
        }
        res.status = status;
        res.set_content(body, type);
        seen.status = status;
        seen_.push_back(seen);
        changed_.notify_all();
    };
    if (stopping_) return answer(503, R"({"error":"shutting down"})");
    if (failCount_ != 0) {
        // A negative count is not decremented, so -1 fails each request until failNext() is called
        // again.
        if (failCount_ > 0) --failCount_;
        return answer(failStatus_,
                      failBody_.empty() ? R"({"error":"failure asked for by the test"})" : failBody_);
    }
    if (trickleCount_ > 0) {
        --trickleCount_;
        seen.status = 200;
        // Logged before the body is sent, because the provider runs only after this function has
        // returned.
        seen_.push_back(seen);
        changed_.notify_all();
        res.status = 200;
        // Runs without the lock held by handle(), so it takes the lock itself to look at
        // stopping_. Returning false ends the body and lets the server shut down.
        res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            {
                std::lock_guard<std::mutex> stopLock(mutex_);
                if (stopping_) return false;
            }
            return sink.write(" ", 1);
        });
        return;
    }
    if (garbageCount_ > 0) {
        --garbageCount_;
        return answer(200, "<html><body>Please sign in to the network</body></html>", "text/html");
    }
    if (!token_.empty() && seen.auth != token_) return answer(401, R"({"error":"Permission denied"})");
    if (req.path.size() < 5 || req.path.compare(req.path.size() - 5, 5, ".json") != 0)
        return answer(404, R"({"error":"Not found"})");

    const std::vector<std::string> path = treePath(req.path);
    nlohmann::json value;
    if (method == "PUT" || method == "PATCH" || method == "POST") {
        // With exceptions off, bad JSON comes back as a discarded value.
        value = nlohmann::json::parse(req.body, nullptr, false);
        if (value.is_discarded())
            return answer(400, R"({"error":"Invalid data; couldn't parse JSON object."})");
    }
    if (method == "GET") {
        const nlohmann::json* node = find(tree_, path, false);
        return answer(200, node ? node->dump() : "null");
    }
    if (method == "PUT") {
        *find(tree_, path, true) = value;
        // Writing null is thus a delete: the null is stored, then pruned with any parents it
        // leaves empty.
        prune(tree_);
        return answer(200, value.dump());
    }
    if (method == "PATCH") {
        if (!value.is_object()) return answer(400, R"({"error":"Invalid data; PATCH needs an object."})");
        nlohmann::json& node = *find(tree_, path, true);
        if (!node.is_object()) node = nlohmann::json::object();
        // Merges one level deep: children not named stay, a named child is replaced whole, and one
        // set to null is pruned away.
        for (const auto& [k, v] : value.items()) node[k] = v;
        prune(tree_);
        return answer(200, value.dump());
    }
    if (method == "POST") {
        char key[32];
        // Zero padding keeps the keys in the order they were made: "-K00000001" sorts before
        // "-K00000002".
        std::snprintf(key, sizeof key, "-K%08d", ++nextKey_);
        nlohmann::json& node = *find(tree_, path, true);
        if (!node.is_object()) node = nlohmann::json::object();
        node[key] = value;
        return answer(200, nlohmann::json{{"name", key}}.dump());
    }
    // DELETE
    if (path.empty()) {
        tree_ = nullptr;
    } else {
        // Looking up the parent without `create` keeps a delete of a missing path from building
        // it. Deleting "/a/b.json" from {"a": {"b": 1}} erases "b", and prune() then removes the
        // empty "a".
        std::vector<std::string> parent(path.begin(), path.end() - 1);
        if (nlohmann::json* p = find(tree_, parent, false); p && p->is_object()) p->erase(path.back());
        prune(tree_);
    }
    return answer(200, "null");
}

}  // namespace mv::testing
