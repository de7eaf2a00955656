#pragma once
// The interactive window: events in, one game frame, the scene drawn, the developer panel over it.
#include <string>

#include "render/frame_source.h"

namespace mv {

struct WindowOptions {
    int width = 720;  // window size in points, portrait; shrunk to fit a smaller display
    int height = 1280;
    std::string title = "Merge Volley";
    bool dev = false;   // the Dear ImGui developer panel
    bool vsync = true;  // present at the display's rate; without it frames are capped near 60 fps
    int maxFrames = 0;  // stop after this many frames (0: until the window is closed)
    // The game's own screen size in pixels (0: the window's drawable size). The picture is scaled to
    // the window, letterboxed, and the pointer is converted back, so the game never sees the window.
    int logicalWidth = 0;
    int logicalHeight = 0;
};

// Opens the window and runs until it is closed, Escape is pressed (after that frame, which still sees
// the key) or the source wants to quit. Returns 0 then, 1 when no window can be opened.
// The scene's pause listeners hear `true` when the window is minimised or the app goes to the
// background, `false` when it comes back, and a last `true` before the loop returns.
int runWindow(FrameSource& source, const WindowOptions& options = {});

}  // namespace mv
