#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/http_client.h"
#include "platform/url.h"

namespace mv {
namespace {

// The browser's client sends to one whole address: the server's origin and the target, which already
// holds the base path.
TEST(RequestUrl, IsTheOriginAndTheTargetWithTheBasePathOnce) {
    struct Case {
        const char* base;
        std::vector<std::string> path;
        const char* url;
    };
    const Case cases[] = {
        {"https://db.example.com",
         {"FirstDie_1", "10to15", "k"},
         "https://db.example.com/FirstDie_1/10to15/k.json"},
        {"https://db.example.com:8443/games/mv", {"a b"}, "https://db.example.com:8443/games/mv/a%20b.json"},
        {"http://[::1]:8080", {"x"}, "http://[::1]:8080/x.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        HttpRequest r;
        r.server = *parseBaseUrl(c.base).url;
        r.target = treeTarget(r.server, c.path);
        EXPECT_EQ(requestUrl(r), c.url);
    }
}

TEST(RetryAfter, SecondsAreReadAndAnythingElseLeavesTheBackoffAlone) {
    struct Case {
        const char* header;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"120", 120.0},
        {" 7 ", 7.0},
        {"1.5", 1.5},
        {"0", 0.0},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
        {"-5", std::nullopt},
        {"+5", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(parseRetryAfter(c.header), c.seconds);
    }
    // More digits than a double holds is no wait at all, not an endless one.
    EXPECT_EQ(parseRetryAfter(std::string(400, '9')), std::nullopt);
}

}  // namespace
}  // namespace mv
