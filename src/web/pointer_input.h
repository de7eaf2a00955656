#pragma once
// The page's pointer as the game's input: the first finger (or the mouse) only, one phase per frame
// as a touch screen reports it. A press and release inside one frame still come out as Began, then
// Ended in the next frame; further fingers are ignored until the first one is lifted.
#include <deque>

#include "platform/input.h"

namespace mv {

class PointerInput {
  public:
    // Positions are game pixels with y up.
    void down(int id, Vec2 at);
    void move(int id, Vec2 at);
    void up(int id, Vec2 at, bool canceled);
    // Ends a held pointer (the page was hidden).
    void cancel();
    InputSnapshot takeFrame();

  private:
    struct Pending {
        TouchPhase phase;
        Vec2 position;
    };
    int id_ = -1;  // the pointer being followed; -1: none
    bool held_ = false;
    Vec2 position_{0, 0};
    std::deque<Pending> pending_;
};

}  // namespace mv
