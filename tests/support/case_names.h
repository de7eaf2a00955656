#pragma once
// Names the cases of a parameterised test after what they hold, so a run lists
// "Cases/PowerUpTest.X/0_shooters2_weaker0_power1" rather than a byte dump. A case type gives an
// `operator<<` (gtest prints the failing case with it too) and its instantiation passes
// `PrintedName()` as the name generator.
#include <cctype>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace mv::test {

// Letters and digits kept, every other run of characters one '_'; the index keeps names unique.
inline std::string caseName(const std::string& printed, size_t index) {
    std::string out = std::to_string(index);
    bool gap = true;
    for (const char c : printed) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap) out += '_';
            out += c;
            gap = false;
        } else if (c == '-' && gap) {
            out += "_minus";
        } else {
            gap = true;
        }
    }
    return out;
}

struct PrintedName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        std::ostringstream s;
        s << info.param;
        return caseName(s.str(), info.index);
    }
};

}  // namespace mv::test
