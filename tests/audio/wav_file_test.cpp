// WAV files: what is written reads back, sample for sample, and a bad path is an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/wav_file.h"

namespace mv::audio {
namespace {

// The process id in the name keeps two test runs at the same time from sharing a file.
std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()))).string();
}

TEST(WavFile, RoundTripsSamplesAndClampsOverload) {
    // The inner block destroys the writer before the file is read back.
    const std::string path = tempPath("wav_roundtrip");
    {
        std::string error;
        auto w = WavWriter::open(path, 44100, &error);
        ASSERT_TRUE(w) << error;
        const float a[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f};
        const float b[] = {3.0f, -7.0f};  // beyond full scale: clamped, never wrapped round
        w->write(a, 5);
        w->write(b, 2);
        EXPECT_TRUE(w->finish());
    }
    const auto wav = readWav(path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 44100);
    EXPECT_EQ(wav->channels, 1);
    // The scale is 32767 on both sides, so -1.0 gives -32767 and not -32768; 0.5 gives 16383.5,
    // which is stored as 16384.
    const std::vector<int16_t> want = {0, 16384, -16384, 32767, -32767, 32767, -32767};
    EXPECT_EQ(wav->samples, want);
    std::filesystem::remove(path);
}

TEST(WavFile, UnwritablePathIsAnError) {
    std::string error;
    EXPECT_FALSE(WavWriter::open("/nonexistent-dir/x.wav", 44100, &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
}

TEST(WavFile, NotAWavReadsAsNone) {
    const std::string path = tempPath("wav_bad");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before readWav opens it.
    std::ofstream(path) << "RIFF....WAVEjunk";
    EXPECT_FALSE(readWav(path));
    std::filesystem::remove(path);
    // The file is gone now: a missing file reads as none, just like a malformed one.
    EXPECT_FALSE(readWav(path));
}

}  // namespace
}  // namespace mv::audio
