// A callback keeps the game's small closures inside itself and larger ones in the block pool; either
// way it behaves as std::function does: copies are independent, a move empties the source, and every
// captured object is destroyed exactly once.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

#include "platform/callback.h"

namespace mv {
namespace {

int twice(int x) {
    return 2 * x;
}

// Each callable is turned into a SmallFunction as the table is built, then called with 7 through a
// const reference: 7 * 3 = 21, 7 + 5 = 12, 7 + 100 = 107 and 2 * 7 = 14.
TEST(Callback, EveryKindOfCallableRuns) {
    std::array<double, 16> big{};  // 128 bytes: more than the room inside
    big[15] = 5;
    const int small = 3;
    const std::function<int(int)> wrapped = [](int x) { return x + 100; };
    struct Case {
        const char* what;
        SmallFunction<int(int)> f;
        int expect;
    };
    const Case cases[] = {
        {"small closure", [small](int x) { return x * small; }, 21},
        {"closure larger than the room", [big](int x) { return x + static_cast<int>(big[15]); }, 12},
        {"std::function", wrapped, 107},
        {"function pointer", &twice, 14},
        {"function by name", twice, 14},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(static_cast<bool>(c.f)) << c.what;
        EXPECT_EQ(c.f(7), c.expect) << c.what;
        // Copied after the original has run, so a call must leave the stored callable intact.
        SmallFunction<int(int)> copy = c.f;
        EXPECT_EQ(copy(7), c.expect) << c.what << " (copy)";
    }
}

TEST(Callback, EmptyCallablesMakeAnEmptyCallback) {
    EXPECT_FALSE(static_cast<bool>(Callback()));
    EXPECT_FALSE(static_cast<bool>(Callback(nullptr)));
    EXPECT_FALSE(static_cast<bool>(Callback(std::function<void()>())));
    // A typed null pointer is a callable type like any other, so only its value shows that there
    // is nothing to call.
    void (*none)() = nullptr;
    EXPECT_FALSE(static_cast<bool>(Callback(none)));
    EXPECT_TRUE(Callback() == nullptr);
    EXPECT_THROW(Callback()(), std::bad_function_call);
}

TEST(Callback, CopiesAreIndependentAndMovesEmptyTheSource) {
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "outside" : "inside");
        std::array<int, 30> pad{};
        using Counter = SmallFunction<int()>;
        // The count lives in the closure itself, so it shows which state a copy or move carries.
        // pad only adds size: pad[0] is 0, and both variants count alike.
        Counter a = large ? Counter([n = 0, pad]() mutable { return ++n + pad[0]; })
                          : Counter([n = 0]() mutable { return ++n; });
        EXPECT_EQ(a(), 1);
        Counter b = a;  // holds its own count, 1
        EXPECT_EQ(a(), 2);
        EXPECT_EQ(a(), 3);
        EXPECT_EQ(b(), 2) << "the copy counts on its own";
        Counter c = std::move(a);
        EXPECT_FALSE(static_cast<bool>(a));
        EXPECT_EQ(c(), 4);
        // b's own count of 2 is dropped for the 4 that c carries, hence 5 next and not 3.
        b = std::move(c);
        EXPECT_FALSE(static_cast<bool>(c));
        EXPECT_EQ(b(), 5);
        // Source and target are one object here; releasing the target before copying would lose
        // the count of 5.
        const Counter& same = b;
        b = same;
        EXPECT_EQ(b(), 6) << "assigning a callback to itself keeps it";
    }
}

TEST(Callback, CapturedObjectsAreDestroyedExactlyOnce) {
    auto token = std::make_shared<int>(1);
    std::array<double, 12> pad{};
    {
        Callback inside = [token] {};
        Callback outside = [token, pad] {};
        Callback copies[] = {inside, outside, inside, outside};
        // token itself, inside, outside and the four array elements make 7 owners.
        EXPECT_EQ(token.use_count(), 7);
        Callback moved = std::move(copies[1]);
        EXPECT_EQ(token.use_count(), 7) << "a move hands the capture over";
        // One owner replaces another here, so the count stays at 7; clearing copies[2] then brings
        // it to 6.
        copies[0] = outside;
        copies[2] = nullptr;
        EXPECT_EQ(token.use_count(), 6);
    }
    // A capture never destroyed would leave more than 1.
    EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace mv
