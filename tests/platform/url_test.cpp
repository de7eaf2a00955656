// Base addresses of hosted services: what is accepted, what is refused and why, and what a log line
// may show of an address.
#include <gtest/gtest.h>

#include "platform/url.h"

namespace mv {
namespace {

TEST(Url, AcceptedAddresses) {
    struct Case {
        const char* text;
        Url url;
        const char* shown;
    };
    const Case cases[] = {
        {"https://mv-db.example.com", {"https", "mv-db.example.com", 443, ""}, "https://mv-db.example.com"},
        {"HTTPS://MV-DB.Example.com/", {"https", "mv-db.example.com", 443, ""}, "https://mv-db.example.com"},
        {"https://db.example.com:8443/game/v1/",
         {"https", "db.example.com", 8443, "/game/v1"},
         "https://db.example.com:8443/game/v1"},
        {"http://127.0.0.1:5000", {"http", "127.0.0.1", 5000, ""}, "http://127.0.0.1:5000"},
        {"http://localhost/db", {"http", "localhost", 80, "/db"}, "http://localhost/db"},
        {"http://[::1]:9000", {"http", "::1", 9000, ""}, "http://[::1]:9000"},
        {"https://10.0.0.7", {"https", "10.0.0.7", 443, ""}, "https://10.0.0.7"},
        {"https://db.example.com/a%2Fb%c3%a9", {"https", "db.example.com", 443, "/a%2Fb%c3%a9"},
         "https://db.example.com/a%2Fb%c3%a9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const UrlParse p = parseBaseUrl(c.text);
        ASSERT_TRUE(p.url) << p.error;
        EXPECT_EQ(*p.url, c.url);
        EXPECT_EQ(p.url->toString(), c.shown);
    }
}

TEST(Url, RefusedAddressesSayWhy) {
    struct Case {
        const char* text;
        const char* why;  // a part of the reason
    };
    const Case cases[] = {
        {"mv-db.example.com", "https://"},
        {"ftp://mv-db.example.com", "scheme"},
        {"http://mv-db.example.com", "loopback"},
        {"http://127.0.0.1.example.com", "loopback"},
        {"http://128.0.0.1", "loopback"},
        {"https://user:pass@db.example.com", "user name"},
        {"https://db.example.com/?auth=abc", "query"},
        {"https://db.example.com/#x", "fragment"},
        {"https://", "host"},
        {"https://:443", "host"},
        {"https://db.example.com:0", "port"},
        {"https://db.example.com:65536", "port"},
        {"https://db.example.com:", "port"},
        {"https://db.example.com:80x", "port"},
        {"https://db_example.com", "host"},
        {"https://db.example.com/a b", "path"},
        {"https://db.example.com/a//b", "empty segment"},
        {"https://[::1", "]"},
        {"http://127.0.0.1:1/%%%", "escape"},
        {"https://db.example.com/a%2", "escape"},
        {"https://db.example.com/a%zz/b", "escape"},
        {"https://db.example.com/%", "escape"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const UrlParse p = parseBaseUrl(c.text);
        EXPECT_FALSE(p.url);
        EXPECT_NE(p.error.find(c.why), std::string::npos) << p.error;
    }
}

TEST(Url, LoopbackHosts) {
    for (const char* h : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1"})
        EXPECT_TRUE(isLoopbackHost(h)) << h;
    for (const char* h :
         {"127.0.0", "127.0.0.256", "127.0.0.1.nip.io", "localhost.example.com", "0.0.0.0", "::"})
        EXPECT_FALSE(isLoopbackHost(h)) << h;
}

TEST(Url, RedactionCutsCredentialsQueriesAndFragments) {
    EXPECT_EQ(redactUrl("https://user:secret@db.example.com/p?auth=tok#f"), "https://db.example.com/p");
    EXPECT_EQ(redactUrl("https://db.example.com/p?auth=tok"), "https://db.example.com/p");
    EXPECT_EQ(redactUrl("not a url ?auth=tok"), "not a url ");
    EXPECT_EQ(redactUrl("https://db.example.com/a@b"),
              "https://db.example.com/a@b");  // "@" in the path is no user
}

TEST(Url, TreeTargetsEscapeEverySegment) {
    const Url base{"https", "db.example.com", 443, "/game"};
    EXPECT_EQ(treeTarget(base, {"FirstDie_1", "10to15", "-Nab_9xY"}),
              "/game/FirstDie_1/10to15/-Nab_9xY.json");
    EXPECT_EQ(treeTarget(base, {"a/b", "c?d", "é"}), "/game/a%2Fb/c%3Fd/%C3%A9.json");
    EXPECT_EQ(treeTarget({"https", "h", 443, ""}, {}), "/.json");
}

}  // namespace
}  // namespace mv
