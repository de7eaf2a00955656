/*
 * Feeds hand-made SDL events to an InputAccumulator and checks the snapshots it hands out. Events
 * go in through handle at any time; takeFrame then returns one frame of input and moves the state
 * on, so each call counts as a frame even when its result is dropped. A pointer shows at most one
 * phase per frame, and phases that arrive together are spread over the following calls. Positions
 * come out in pixels with y pointing up, whatever the size of the window.
 */
#include "desktop/input_accumulator.h"

#include <gtest/gtest.h>

namespace mv {
namespace {

// The last argument names the mouse that sent the event. SDL puts SDL_TOUCH_MOUSEID there for
// mouse events it makes up from touches, which lets a test imitate such a copy.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    e.button.which = which;
    return e;
}
SDL_Event mouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.which = which;
    return e;
}
// SDL gives finger positions as fractions of the window from 0 to 1, not in points as for the
// mouse, with y growing downwards.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}
// SDL sets repeat to a value other than 0 when the key is held down and the event is an
// auto-repeat.
SDL_Event key(SDL_Keycode k, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    e.key.repeat = repeat;
    return e;
}

// 720 x 1280 pixels in a window of the same size unless a test says otherwise.
InputAccumulator accumulator(int pw = 720, int ph = 1280, int ww = 720, int wh = 1280) {
    InputAccumulator in;
    // Pixel size first, window size second. Their ratio is the scale for mouse positions, so
    // swapping the pairs would only show in the high-DPI test.
    in.setView(pw, ph, ww, wh);
    return in;
}

TEST(InputAccumulator, MouseDragIsTouchZeroThroughItsPhasesWithYUp) {
    InputAccumulator in = accumulator();
    in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 200));
    InputSnapshot f = in.takeFrame();
    ASSERT_EQ(f.touches.size(), 1u);
    EXPECT_EQ(f.touches[0].phase, TouchPhase::Began);
    EXPECT_EQ(f.touches[0].fingerId, 0);
    // The 1280 pixel rows run from 0 to 1279, so flipping y gives 1279 - 200 = 1079, not 1080.
    EXPECT_EQ(f.touches[0].position, Vec2(100, 1279 - 200));
    EXPECT_TRUE(f.mouseWentDown);
    EXPECT_TRUE(f.mouseHeld);
    EXPECT_EQ(f.mousePosition, Vec2(100, 1079));

    f = in.takeFrame();  // held, no motion
    ASSERT_EQ(f.touches.size(), 1u);
    EXPECT_EQ(f.touches[0].phase, TouchPhase::Stationary);
    EXPECT_FALSE(f.mouseWentDown);
    EXPECT_TRUE(f.mouseHeld);

    in.handle(mouseMotion(110, 210));
    in.handle(mouseMotion(130, 250));  // one frame, one move, at the latest place
    f = in.takeFrame();
    ASSERT_EQ(f.touches.size(), 1u);
    EXPECT_EQ(f.touches[0].phase, TouchPhase::Moved);
    EXPECT_EQ(f.touches[0].position, Vec2(130, 1029));

    in.handle(mouseButton(SDL_MOUSEBUTTONUP, 140, 260));
    f = in.takeFrame();
    ASSERT_EQ(f.touches.size(), 1u);
    EXPECT_EQ(f.touches[0].phase, TouchPhase::Ended);
    // No motion event led here: the release brings its own position, and the touch ends there, not
    // at the last move. 1279 - 260 = 1019.
    EXPECT_EQ(f.touches[0].position, Vec2(140, 1019));
    EXPECT_TRUE(f.mouseWentUp);
    EXPECT_FALSE(f.mouseHeld);

    // The ended touch was reported once; from here on neither it nor the release flag may show
    // again.
    f = in.takeFrame();
    EXPECT_TRUE(f.touches.empty());
    EXPECT_FALSE(f.mouseWentUp);
    EXPECT_FALSE(f.mouseHeld);
}

TEST(InputAccumulator, EveryPhaseGetsItsOwnFrame) {
    // A quick click, or a press with motion, inside one frame still reads like a touch screen.
    struct Case {
        const char* name;
        std::vector<SDL_Event> events;
        std::vector<TouchPhase> frames;
    };
    // Each case lists the events of one burst and the phase expected from each takeFrame after it.
    // The second case has one frame more than events, to show that a held pointer settles to
    // Stationary after its move.
    const Case cases[] = {
        {"click",
         {mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5), mouseButton(SDL_MOUSEBUTTONUP, 5, 5)},
         {TouchPhase::Began, TouchPhase::Ended}},
        {"press and move",
         {mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5), mouseMotion(9, 9)},
         {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Stationary}},
        {"press, move, release",
         {mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5), mouseMotion(9, 9), mouseButton(SDL_MOUSEBUTTONUP, 9, 9)},
         {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Ended}},
        {"two clicks",
         {mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5), mouseButton(SDL_MOUSEBUTTONUP, 5, 5),
          mouseButton(SDL_MOUSEBUTTONDOWN, 7, 7), mouseButton(SDL_MOUSEBUTTONUP, 7, 7)},
         {TouchPhase::Began, TouchPhase::Ended, TouchPhase::Began, TouchPhase::Ended}},
    };
    for (const Case& c : cases) {
        InputAccumulator in = accumulator();
        // The whole burst goes in before the first takeFrame, so nothing but the accumulator's own
        // queueing can separate the phases.
        for (const SDL_Event& e : c.events) in.handle(e);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const InputSnapshot f = in.takeFrame();
            ASSERT_EQ(f.touches.size(), 1u) << c.name << " frame " << i;
            EXPECT_EQ(f.touches[0].phase, c.frames[i]) << c.name << " frame " << i;
            // The mouse flags have to keep step with the queued phase, not with the moment the
            // event arrived. For a click, the release flag therefore waits for the second frame.
            EXPECT_EQ(f.mouseWentDown, c.frames[i] == TouchPhase::Began) << c.name << " frame " << i;
            EXPECT_EQ(f.mouseWentUp, c.frames[i] == TouchPhase::Ended) << c.name << " frame " << i;
        }
        // A case that ends in a release must leave nothing behind. The press with a move is still
        // held, so its touch would go on.
        if (c.frames.back() == TouchPhase::Ended) {
            EXPECT_TRUE(in.takeFrame().touches.empty()) << c.name;
        }
    }
}

TEST(InputAccumulator, HighDpiScalesWindowPointsToPixels) {
    InputAccumulator in = accumulator(720, 1280, 360, 640);  // two pixels per point
    in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 200));
    const InputSnapshot f = in.takeFrame();
    ASSERT_EQ(f.touches.size(), 1u);
    // Both coordinates are doubled before y is flipped: 100 becomes 200, and 200 becomes 400,
    // which gives 1279 - 400 = 879.
    EXPECT_EQ(f.touches[0].position, Vec2(200, 1279 - 400));
}

TEST(InputAccumulator, FingersAreTouchesInTheOrderTheyWentDown) {
    InputAccumulator in = accumulator();
    // The finger with the higher id goes down first, so sorting by id instead of by time would
    // swap the two touches.
    in.handle(finger(SDL_FINGERDOWN, 77, 0.5f, 0.25f));
    in.handle(finger(SDL_FINGERDOWN, 12, 0.1f, 0.9f));
    InputSnapshot f = in.takeFrame();
    ASSERT_EQ(f.touches.size(), 2u);
    // 0.5 x 720 = 360 and 0.25 x 1280 = 320 for the first finger; 0.1 x 720 = 72 and 0.9 x 1280 =
    // 1152 for the second. Only then is y flipped.
    EXPECT_EQ(f.touches[0].position, Vec2(360, 1279 - 320));
    EXPECT_EQ(f.touches[0].phase, TouchPhase::Began);
    EXPECT_EQ(f.touches[1].position, Vec2(72, 1279 - 1152));
    EXPECT_NE(f.touches[0].fingerId, f.touches[1].fingerId);
    EXPECT_FALSE(f.mouseWentDown);  // fingers are not the mouse

    in.handle(finger(SDL_FINGERMOTION, 12, 0.2f, 0.9f));
    in.handle(finger(SDL_FINGERUP, 77, 0.5f, 0.3f));
    f = in.takeFrame();
    // A lifted finger keeps its place for the frame that reports Ended, so the other one moves up
    // only in the next frame.
    ASSERT_EQ(f.touches.size(), 2u);
    EXPECT_EQ(f.touches[0].phase, TouchPhase::Ended);
    EXPECT_EQ(f.touches[1].phase, TouchPhase::Moved);
    f = in.takeFrame();
    ASSERT_EQ(f.touches.size(), 1u);  // the second finger is now the first touch
    EXPECT_EQ(f.touches[0].phase, TouchPhase::Stationary);
    EXPECT_EQ(f.touches[0].position, Vec2(144, 1279 - 1152));
}

TEST(InputAccumulator, MouseCopiesOfTouchesAndOtherButtonsAreIgnored) {
    InputAccumulator in = accumulator();
    // A touch screen sends both the finger event and this copy; counting both would turn one
    // finger into two touches.
    in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID));
    in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_RIGHT));
    const InputSnapshot f = in.takeFrame();
    EXPECT_TRUE(f.touches.empty());
    EXPECT_FALSE(f.mouseWentDown);
    // A release without a press, and motion without a button, give no touch either.
    in.handle(mouseButton(SDL_MOUSEBUTTONUP, 5, 5));
    in.handle(mouseMotion(50, 60));
    const InputSnapshot g = in.takeFrame();
    EXPECT_TRUE(g.touches.empty());
    EXPECT_EQ(g.mousePosition, Vec2(50, 1279 - 60));  // the mouse position still follows
}

TEST(InputAccumulator, KeysArriveOnceInTheirFrame) {
    InputAccumulator in = accumulator();
    for (SDL_Keycode k : {SDLK_SPACE, SDLK_ESCAPE, SDLK_RETURN, SDLK_KP_ENTER, SDLK_r, SDLK_a})
        in.handle(key(k));
    in.handle(key(SDLK_SPACE, 1));  // auto-repeat
    const InputSnapshot f = in.takeFrame();
    // Return and the keypad's Enter both give Key::Enter, hence the two entries, and a key without
    // a name of its own gives Key::Other. The repeated space adds no seventh entry.
    EXPECT_EQ(f.keysDown,
              (std::vector<Key>{Key::Space, Key::Escape, Key::Enter, Key::Enter, Key::R, Key::Other}));
    EXPECT_TRUE(in.takeFrame().keysDown.empty());
}

TEST(InputAccumulator, LosingFocusCancelsAHeldPointer) {
    InputAccumulator in = accumulator();
    in.handle(mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5));
    // Takes the Began frame out of the way, so that the next frame is free to report the cancel.
    in.takeFrame();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    in.handle(e);
    const InputSnapshot f = in.takeFrame();
    ASSERT_EQ(f.touches.size(), 1u);
    // Canceled rather than Ended, so the game can tell a lost pointer from a release made by the
    // player.
    EXPECT_EQ(f.touches[0].phase, TouchPhase::Canceled);
    EXPECT_FALSE(f.mouseHeld);
    // The accumulator's own state must drop the button as well as the snapshot, since the real
    // release may go to another window.
    EXPECT_FALSE(in.mouseHeld());
    EXPECT_TRUE(in.takeFrame().touches.empty());
}

}  // namespace
}  // namespace mv
