#pragma once
// Turns SDL events into the game's per-frame input snapshot.
//
// The primary mouse button is touch 0 (press -> Began, motion while held -> Moved, release -> Ended,
// held without motion -> Stationary); SDL's fingers are further touches in the order they went down.
// Every pointer reports one phase per frame, as a touch screen does: a press and its release inside
// one frame still come out as Began, then Ended in the next frame, and motion in the frame of a press
// comes out as Moved in the next one. Positions are output pixels with y up
// (y_game = height - 1 - y_sdl): mouse positions arrive in window points and are scaled to pixels
// (high-DPI), finger positions are normalised and scaled by the output size.
#include <cstdint>
#include <vector>

#include <SDL.h>

#include "platform/input.h"

namespace mv {

class InputAccumulator {
  public:
    // The drawable size in pixels and the window's size in points (equal without high DPI).
    void setView(int pixelWidth, int pixelHeight, int windowWidth, int windowHeight);
    void handle(const SDL_Event& e);
    // The input of the frame that ends now. The frame's own parts (phases that went out, keys) are
    // consumed; held pointers carry on.
    InputSnapshot takeFrame();
    // Ends every held pointer as Canceled (the window lost focus).
    void cancelAll();

    bool mouseHeld() const;

  private:
    static constexpr int64_t MOUSE = -1;  // the pointer id of the mouse; fingers use SDL's ids
    struct Pending {
        TouchPhase phase;
        Vec2 position;
    };
    struct Pointer {
        int64_t id;
        int fingerId;  // what the game sees: 0 for the mouse, then the lowest free number
        bool down;     // the button or finger is down now (as far as the events tell)
        Vec2 position;
        std::vector<Pending> pending;  // phases not delivered yet, oldest first
    };
    Pointer* find(int64_t id);
    Pointer& press(int64_t id, Vec2 pos);
    void move(int64_t id, Vec2 pos);
    void release(int64_t id, Vec2 pos, TouchPhase phase);
    Vec2 fromWindowPoint(float x, float y) const;
    Vec2 fromNormalised(float x, float y) const;

    float pixelW_ = 720, pixelH_ = 1280;
    float scaleX_ = 1, scaleY_ = 1;
    std::vector<Pointer> pointers_;  // in the order they went down
    std::vector<Key> keys_;
    Vec2 mousePosition_{0, 0};
};

}  // namespace mv
