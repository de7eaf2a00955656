// The OpenAL sound device: without a usable sound card the game runs silent and says so once; with
// one, the mixed sound streams through the queued buffers without an OpenAL error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/openal_device.h"
#include "platform/log.h"

namespace mv::audio {
namespace {

// OpenAL Soft picks its backends from this variable, read once per process (ctest runs every test in
// a process of its own).
class Drivers {
  public:
    explicit Drivers(const char* list) {
        if (const char* old = std::getenv("ALSOFT_DRIVERS")) old_ = old;
        ::setenv("ALSOFT_DRIVERS", list, 1);
    }
    ~Drivers() {
        if (old_.empty())
            ::unsetenv("ALSOFT_DRIVERS");
        else
            ::setenv("ALSOFT_DRIVERS", old_.c_str(), 1);
    }

  private:
    std::string old_;
};

TEST(OpenAlDevice, NoSoundCardMeansSilenceNotFailure) {
    Drivers none("no-such-backend");
    LogCapture log;
    auto out = openSoundOutput();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->silent());
    // The game runs on over it.
    AudioEngine engine(std::move(out));
    engine.play(SoundId::Merge, 4);
    engine.frameEnded(1.0f / 60.0f);
    EXPECT_EQ(log.count("No sound device could be opened: the game runs silent"), 1u);
}

TEST(OpenAlDevice, StreamsTheGameThroughADevice) {
    Drivers null("null");
    LogCapture log;
    auto device = openOpenAlDevice();
    if (!device) GTEST_SKIP() << "this OpenAL has no null backend";
    EXPECT_FALSE(device->silent());
    AudioEngine engine(std::move(device));
    // Two seconds of a busy game, far more than the queue holds: older slices are played or dropped,
    // never an error.
    for (int f = 0; f < 120; ++f) {
        if (f % 10 == 0) engine.play(SoundId::Kill, 0);
        engine.frameEnded(1.0f / 60.0f);
    }
    EXPECT_FALSE(log.containsPrefix("OpenAL error"));
    // At least the preroll went to the card (the null backend plays in real time, so more may have).
    EXPECT_GE(engine.device().samplesQueued(), 2u * 1024u);
}

}  // namespace
}  // namespace mv::audio
