#include "desktop/window_loop.h"

#include <cstdlib>

#include <SDL.h>

#include <gtest/gtest.h>

#include "platform/scene.h"
#include "render_fixture.h"

namespace mv {
namespace {

// Without a display, SDL's dummy video driver still gives a window with a software renderer, so the
// loop runs the same way in CI; under xvfb-run it opens a real X11 window.
void useDummyVideoWithoutDisplay() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "dummy", 1);
}

struct CountingSource : FrameSource {
    Scene s;
    int frames = 0;
    int panels = 0;
    float maxDt = 0;
    float minDt = 1;
    int quitAfter = 0;
    std::vector<bool> pauses;
    CountingSource() {
        test::frameBoard(s);
        test::addBox(s, "box", {0, 0.5f, 2}, {1, 1, 1}, {1, 0, 0, 1});
        s.pauseListeners.push_back([this](bool p) { pauses.push_back(p); });
    }
    Scene& scene() override { return s; }
    void frame(float dt, const InputSnapshot& input) override {
        ++frames;
        maxDt = std::max(maxDt, dt);
        minDt = std::min(minDt, dt);
        s.frame(dt, input);
    }
    void devPanel() override { ++panels; }
    void viewSize(int w, int h) override {
        sizes.emplace_back(w, h);
        cameraAtResize = {s.camera().screenWidth, s.camera().screenHeight};
        framesAtResize = frames;
    }
    std::vector<std::pair<int, int>> sizes;
    std::pair<int, int> cameraAtResize;
    int framesAtResize = -1;
    bool wantsQuit() const override { return quitAfter > 0 && frames >= quitAfter; }
};

TEST(WindowLoop, RunsFramesAndEndsCleanly) {
    useDummyVideoWithoutDisplay();
    CountingSource source;
    WindowOptions opt;
    opt.width = 180;
    opt.height = 320;
    opt.maxFrames = 3;
    const int rc = runWindow(source, opt);
    if (rc != 0) GTEST_SKIP() << "no video driver: " << SDL_GetError();
    EXPECT_EQ(source.frames, 3);
    EXPECT_GT(source.minDt, 0.0f);
    EXPECT_LE(source.maxDt, 0.1f);
    EXPECT_EQ(source.panels, 0);
    // The game hears a last pause before the loop returns.
    ASSERT_FALSE(source.pauses.empty());
    EXPECT_TRUE(source.pauses.back());
    // The view size comes before the first frame, with the camera already sized to it.
    ASSERT_EQ(source.sizes.size(), 1u);
    EXPECT_EQ(source.framesAtResize, 0);
    EXPECT_GT(source.sizes[0].first, 0);
    EXPECT_EQ(source.cameraAtResize, source.sizes[0]);
}

TEST(WindowLoop, DeveloperPanelDrawsTheSourcePanelEveryFrame) {
    useDummyVideoWithoutDisplay();
    CountingSource source;
    source.quitAfter = 4;  // the source ends the loop
    WindowOptions opt;
    opt.width = 180;
    opt.height = 320;
    opt.dev = true;
    opt.vsync = false;
    const int rc = runWindow(source, opt);
    if (rc != 0) GTEST_SKIP() << "no video driver: " << SDL_GetError();
    EXPECT_EQ(source.frames, 4);
    EXPECT_EQ(source.panels, 4);
}

TEST(WindowLoop, EscapeGoesToTheGameAndTheLoopEndsWhenTheGameWantsToQuit) {
    useDummyVideoWithoutDisplay();
    struct Source : CountingSource {
        bool sawEscape = false;
        void frame(float dt, const InputSnapshot& input) override {
            if (frames == 0) {
                SDL_Event e{};
                e.type = SDL_KEYDOWN;
                e.key.keysym.sym = SDLK_ESCAPE;
                SDL_PushEvent(&e);  // read at the start of the next frame
            }
            sawEscape = sawEscape || input.keyDown(Key::Escape);
            CountingSource::frame(dt, input);
        }
        // The game asks to quit two frames after it saw the key, as its settings would.
        bool wantsQuit() const override { return sawEscape && frames >= 4; }
    } source;
    WindowOptions opt;
    opt.width = 180;
    opt.height = 320;
    opt.maxFrames = 50;
    const int rc = runWindow(source, opt);
    if (rc != 0) GTEST_SKIP() << "no video driver: " << SDL_GetError();
    EXPECT_TRUE(source.sawEscape);
    EXPECT_EQ(source.frames, 4);  // not at the Escape itself
}

}  // namespace
}  // namespace mv
