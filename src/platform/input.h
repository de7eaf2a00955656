#pragma once
// One frame's pointer and key input, as the platform delivers it.
#include <algorithm>
#include <vector>

#include "platform/math.h"

namespace mv {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    TouchPhase phase = TouchPhase::Began;
    Vec2 position{0, 0};  // pixels, x right, y up
    int fingerId = 0;
};

enum class Key { Space, Escape, Enter, R, Other };

struct InputSnapshot {
    std::vector<Touch> touches;
    bool mouseWentDown = false;  // primary button pressed in this frame
    bool mouseWentUp = false;    // primary button released in this frame
    bool mouseHeld = false;
    Vec2 mousePosition{0, 0};   // pixels, x right, y up
    bool isEditor = false;      // running in the development editor: the mouse acts as the pointer
    std::vector<Key> keysDown;  // keys pressed in this frame

    bool keyDown(Key k) const { return std::find(keysDown.begin(), keysDown.end(), k) != keysDown.end(); }
};

}  // namespace mv
