#pragma once
// The game as the window and the screenshot see it: a scene that advances a frame at a time, with
// the developer panel's controls. With autoplay the bot gives the input.
#include "app/bot.h"
#include "app/game.h"
#include "render/frame_source.h"

namespace mv {

class GameSource : public FrameSource {
  public:
    GameSource(Game& game, bool autoplay) : game_(game), bot_(game), autoplay_(autoplay) {}
    Scene& scene() override { return game_.scene(); }
    void frame(float dt, const InputSnapshot& input) override;
    void devPanel() override;
    void viewSize(int pixelWidth, int pixelHeight) override;
    bool autoplay() const { return autoplay_; }
    bool wantsQuit() const override { return game_.quitRequested(); }

  private:
    Game& game_;
    Bot bot_;
    bool autoplay_;
};

}  // namespace mv
