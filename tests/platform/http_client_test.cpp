#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "platform/http_client.h"

namespace mv {
namespace {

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
