#pragma once
// The sound card through OpenAL 1.1: the mixed game sound is streamed in small buffers queued on one
// source. Only core OpenAL calls, so emscripten's OpenAL (over Web Audio) serves the browser too.
#include <memory>

#include "audio/audio_device.h"

namespace mv::audio {

// The default device; none (and one log line) when there is no sound card or OpenAL fails.
std::unique_ptr<AudioDevice> openOpenAlDevice();

// The OpenAL device, or the silent one when there is none: the game never fails for want of sound.
std::unique_ptr<AudioDevice> openSoundOutput();

}  // namespace mv::audio
