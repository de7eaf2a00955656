#pragma once
// What the game tells the sound system: an event names a sound, and the end of every frame hands on
// that frame's game time, so sound advances with the game and holds when the game holds (the
// frame's real time is given too: a held game is heard as silence that long).
#include <cstdint>

namespace mv {

enum class SoundId : uint8_t {
    Shoot,
    Hit,
    Kill,
    BossDefeat,
    Bomb,
    Merge,  // value: the merged shooter's number, higher numbers sound higher
    Key,
    Star,
    PowerUp,
    LevelCleared,
    GameOver,
    Button,
    Popup,
};
inline constexpr int SOUND_ID_COUNT = static_cast<int>(SoundId::Popup) + 1;

struct SoundOptions {
    bool soundOn = true;  // the effects
    bool musicOn = true;
    float volume = 0.8f;  // 0 … 1, of everything
    bool operator==(const SoundOptions&) const = default;
};

class SoundSink {
  public:
    virtual ~SoundSink() = default;
    // A sound starts at the beginning of the current frame's slice of game time.
    virtual void play(SoundId id, double value) = 0;
    // The frame is over: `gameDt` seconds of game time (0 while the game is held) are to be heard,
    // within `realDt` seconds of the frame's own time.
    virtual void frameEnded(float gameDt, float realDt) = 0;
    virtual void setOptions(const SoundOptions& options) = 0;
    virtual SoundOptions options() const = 0;
};

}  // namespace mv
