#pragma once
// 16-bit mono PCM WAV files: the game's sound written in game time, and read back by tests and tools.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_device.h"

namespace mv::audio {

class WavWriter : public AudioDevice {
  public:
    // Creates (or replaces) the file; none, with the reason in `error`, when it cannot be written.
    static std::unique_ptr<WavWriter> open(const std::string& path, int sampleRate, std::string* error);
    ~WavWriter() override;
    void write(const float* samples, size_t n) override;
    // Writes the sizes into the header and closes the file; true when everything reached the disk.
    bool finish();
    const std::string& path() const { return path_; }

  private:
    WavWriter(std::FILE* f, std::string path, int sampleRate)
        : file_(f), path_(std::move(path)), rate_(sampleRate) {}
    std::FILE* file_;
    std::string path_;
    int rate_;
    uint64_t samples_ = 0;
    bool failed_ = false;
    std::vector<int16_t> scratch_;
};

struct WavData {
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved when channels > 1
};
// Reads a 16-bit PCM WAV file; none when it is missing or not such a file.
std::optional<WavData> readWav(const std::string& path);

}  // namespace mv::audio
