// HTTPS with the desktop client: a server whose certificate no trusted authority signed is refused,
// and the same server is reached once its certificate is trusted, so the refusal is the check's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "desktop/httplib_client.h"
#include "platform/log.h"
#include "services/rest_database.h"
#include "support/net/json_tree_server.h"
#include "support/temp_dir.h"

namespace mv::testing {
namespace {

using mv::testing::TempDir;

class HttpsTest : public ::testing::Test {
  protected:
    TempDir dir;
    TlsFiles tls = makeSelfSignedCertificate(dir.path());
    JsonTreeServer server{tls};

    HttpRequest get(const std::string& host = "127.0.0.1") const {
        HttpRequest r;
        r.method = "GET";
        r.server = *parseBaseUrl("https://" + host + ":" + std::to_string(server.port())).url;
        r.target = "/.json";
        return r;
    }
};

TEST_F(HttpsTest, ASelfSignedCertificateIsRefused) {
    HttplibClient client;
    const HttpResponse res = client.send(get());
    EXPECT_FALSE(res.answered());
    EXPECT_NE(res.error.find("SSLServerVerification"), std::string::npos) << res.error;
    EXPECT_TRUE(server.requests().empty());  // nothing was sent over the untrusted connection
}

TEST_F(HttpsTest, ATrustedCertificateIsAcceptedForEachOfItsNames) {
    HttplibClient client({tls.certFile});
    const HttpResponse ok = client.send(get("127.0.0.1"));
    EXPECT_EQ(ok.status, 200) << ok.error;
    EXPECT_EQ(ok.body, "null");
    const HttpResponse byName = client.send(get("localhost"));
    EXPECT_EQ(byName.status, 200) << byName.error;
}

TEST_F(HttpsTest, ATrustedCertificateForAnotherNameIsRefused) {
    const TlsFiles other = makeSelfSignedCertificate(dir.path(), "DNS:db.example.com");
    JsonTreeServer elsewhere{other};
    HttplibClient client({other.certFile});
    HttpRequest r = get();
    r.server.port = elsewhere.port();
    const HttpResponse res = client.send(r);
    EXPECT_FALSE(res.answered());
    EXPECT_NE(res.error.find("SSLServerVerification"), std::string::npos) << res.error;
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(HttpsTest, AnUploadToAnUntrustedHostStaysInTheOutbox) {
    RestDatabaseOptions o;
    o.url = *parseBaseUrl(server.url()).url;
    o.auth = "token";
    o.outboxDir = dir.path() + "/outbox";
    o.firstRetrySeconds = 0.01;
    o.maxRetrySeconds = 0.02;
    LogCapture log;
    {
        RestDatabase db(o, std::make_shared<HttplibClient>());
        db.setValue({"FirstDie_1", "0to5", "k", "Version"}, "0.1.0");
        for (int i = 0; i < 1000 && db.stats().retries < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(db.stats().delivered, 0u);
        EXPECT_GE(db.stats().retries, 2u);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(
        log.containsPrefix("Upload of FirstDie_1/0to5/k/Version failed (no answer: SSLServerVerification"));
    // Trusted, the same record goes through at the next start.
    {
        RestDatabase db(o, std::make_shared<HttplibClient>(HttplibClientOptions{tls.certFile}));
        ASSERT_TRUE(db.waitIdle(10));
        EXPECT_EQ(db.stats().delivered, 1u);
    }
    EXPECT_EQ(server.tree()["FirstDie_1"]["0to5"]["k"]["Version"], "0.1.0");
}

// The read timeout bounds each wait; a server that keeps sending a byte now and then is cut off at the
// request's own deadline all the same.
TEST(HttpClient, ATricklingAnswerEndsAtTheRequestDeadline) {
    JsonTreeServer server;
    server.trickleNext(1);
    HttplibClient client;
    HttpRequest r;
    r.method = "GET";
    r.server = *parseBaseUrl(server.url()).url;
    r.target = "/.json";
    r.requestTimeoutSeconds = 0.5;  // a byte comes every 0.05 s: no single wait ever times out
    const HttpResponse res = client.send(r);
    EXPECT_FALSE(res.answered());
    EXPECT_FALSE(res.error.empty());
}

}  // namespace
}  // namespace mv::testing
