#include "audio/openal_device.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/sound_bank.h"
#include "platform/log.h"

namespace mv::audio {

namespace {

// About 23 ms per buffer; with six in the queue at most about 140 ms are waiting to be heard.
constexpr size_t CHUNK = 1024;
constexpr int BUFFERS = 6;
// Playback starts once this many buffers are queued, so that the first frames do not run dry.
constexpr int PREROLL = 2;

class OpenAlDevice : public AudioDevice {
  public:
    OpenAlDevice(ALCdevice* device, ALCcontext* context) : device_(device), context_(context) {}
    ~OpenAlDevice() override {
        if (context_) {
            alSourceStop(source_);
            alSourcei(source_, AL_BUFFER, 0);
            alDeleteSources(1, &source_);
            alDeleteBuffers(BUFFERS, buffers_.data());
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context_);
        }
        if (device_) alcCloseDevice(device_);
    }

    bool init() {
        alGetError();
        alGenSources(1, &source_);
        alGenBuffers(BUFFERS, buffers_.data());
        if (alGetError() != AL_NO_ERROR) return false;
        free_.assign(buffers_.begin(), buffers_.end());
        pending_.reserve(CHUNK);
        return true;
    }

    void write(const float* samples, size_t n) override {
        for (size_t i = 0; i < n; ++i) {
            pending_.push_back(
                static_cast<int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f)));
            if (pending_.size() == CHUNK) {
                queue();
                pending_.clear();
            }
        }
    }

    uint64_t samplesQueued() const override { return queued_; }

  private:
    void queue() {
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(source_, 1, &b);
            free_.push_back(b);
        }
        // The game ran ahead of the sound card (a burst of long frames): this slice is dropped rather
        // than letting the delay grow.
        if (free_.empty()) return;
        const ALuint b = free_.back();
        free_.pop_back();
        alBufferData(b, AL_FORMAT_MONO16, pending_.data(),
                     static_cast<ALsizei>(pending_.size() * sizeof(int16_t)), SAMPLE_RATE);
        alSourceQueueBuffers(source_, 1, &b);
        queued_ += pending_.size();
        ALint state = 0, queued = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
        // A source that ran dry (the game was held, or a frame was late) starts again.
        if (state != AL_PLAYING && queued >= PREROLL) alSourcePlay(source_);
        if (const ALenum err = alGetError(); err != AL_NO_ERROR && !warned_) {
            warned_ = true;
            logWarn("OpenAL error {} while streaming sound", static_cast<int>(err));
        }
    }

    ALCdevice* device_;
    ALCcontext* context_;
    ALuint source_ = 0;
    std::array<ALuint, BUFFERS> buffers_{};
    std::vector<ALuint> free_;
    std::vector<int16_t> pending_;
    bool warned_ = false;
    uint64_t queued_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> openOpenAlDevice() {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        logWarn("No sound device could be opened: the game runs silent");
        return nullptr;
    }
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (!context || alcMakeContextCurrent(context) != ALC_TRUE) {
        logWarn("The sound device refused a context: the game runs silent");
        if (context) alcDestroyContext(context);
        alcCloseDevice(device);
        return nullptr;
    }
    auto out = std::make_unique<OpenAlDevice>(device, context);
    if (!out->init()) {
        logWarn("OpenAL could not make a source and its buffers: the game runs silent");
        return nullptr;
    }
    return out;
}

std::unique_ptr<AudioDevice> openSoundOutput() {
    if (auto d = openOpenAlDevice()) return d;
    return std::make_unique<SilentDevice>();
}

}  // namespace mv::audio
