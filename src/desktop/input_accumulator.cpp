/*
 * Queues SDL's mouse, finger and key events as they arrive and hands them out one frame at a time.
 * handle() converts positions with the scale from setView() and passes them to press(), move() and
 * release(), which append phases to the pointer's own queue. takeFrame() delivers the oldest phase
 * of each pointer and drops pointers that are up and drained. setView() must therefore run before
 * the events of a frame are handled, since positions are converted on arrival and not again later.
 */
#include "desktop/input_accumulator.h"

#include <algorithm>

namespace mv {

// Sizes below 1 are raised to 1, and a window size of 0 gives a scale of 1 instead of a division
// by zero. A drawable 1440 wide in a window 720 wide gives scaleX_ = 2.
void InputAccumulator::setView(int pixelWidth, int pixelHeight, int windowWidth, int windowHeight) {
    pixelW_ = static_cast<float>(std::max(pixelWidth, 1));
    pixelH_ = static_cast<float>(std::max(pixelHeight, 1));
    scaleX_ = windowWidth > 0 ? pixelW_ / static_cast<float>(windowWidth) : 1.0f;
    scaleY_ = windowHeight > 0 ? pixelH_ / static_cast<float>(windowHeight) : 1.0f;
}

Vec2 InputAccumulator::fromWindowPoint(float x, float y) const {
    // The -1 maps the top row to the highest pixel index: with a height of 1280 and scale 1, y = 0
    // becomes 1279 and y = 1279 becomes 0.
    return {x * scaleX_, pixelH_ - 1.0f - y * scaleY_};
}

Vec2 InputAccumulator::fromNormalised(float x, float y) const {
    // Normalised values need the pixel size alone, not the window scale: y = 0.5 at a height of
    // 1280 gives 639.
    return {x * pixelW_, pixelH_ - 1.0f - y * pixelH_};
}

InputAccumulator::Pointer* InputAccumulator::find(int64_t id) {
    for (auto& p : pointers_)
        if (p.id == id) return &p;
    return nullptr;
}

// A pointer pressed again before its earlier phases have gone out keeps its entry and finger
// number, and the new Began queues behind them. The returned reference is valid only until
// pointers_ next changes.
InputAccumulator::Pointer& InputAccumulator::press(int64_t id, Vec2 pos) {
    Pointer* p = find(id);
    if (!p) {
        int fingerId = 0;
        if (id != MOUSE) {
            // The lowest number no other pointer uses; 0 stays the mouse's.
            fingerId = 1;
            // With fingers 1 and 2 present the next one gets 3; if 1 has left in the meantime, it
            // gets 1 again.
            while (std::any_of(pointers_.begin(), pointers_.end(),
                               [&](const Pointer& q) { return q.fingerId == fingerId; }))
                ++fingerId;
        }
        pointers_.push_back(Pointer{id, fingerId, false, pos, {}});
        p = &pointers_.back();
    }
    p->down = true;
    p->position = pos;
    p->pending.push_back({TouchPhase::Began, pos});
    return *p;
}

void InputAccumulator::move(int64_t id, Vec2 pos) {
    Pointer* p = find(id);
    // Motion without a press, such as the mouse hovering, makes no touch.
    if (!p || !p->down) return;
    p->position = pos;
    // Motion within one frame is one move, at the latest position.
    if (!p->pending.empty() && p->pending.back().phase == TouchPhase::Moved) {
        p->pending.back().position = pos;
    } else {
        // Only the last entry is merged, so a Began keeps the position of the press. Press, move,
        // move queues Began and one Moved.
        p->pending.push_back({TouchPhase::Moved, pos});
    }
}

void InputAccumulator::release(int64_t id, Vec2 pos, TouchPhase phase) {
    Pointer* p = find(id);
    if (!p || !p->down) return;
    // The entry stays in pointers_ until takeFrame() has delivered the end, so the game still sees
    // it.
    p->down = false;
    p->position = pos;
    p->pending.push_back({phase, pos});
}

void InputAccumulator::cancelAll() {
    // release() only changes the entry and never removes it, so the loop over pointers_ stays
    // valid.
    for (auto& p : pointers_)
        if (p.down) release(p.id, p.position, TouchPhase::Canceled);
}

// Tells what the events say now, which may be ahead of the snapshots: after a quick click it is
// false while the Began still waits to go out.
bool InputAccumulator::mouseHeld() const {
    return std::any_of(pointers_.begin(), pointers_.end(),
                       [](const Pointer& p) { return p.id == MOUSE && p.down; });
}

void InputAccumulator::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // Fingers arrive as finger events; SDL's mouse copies of them would double every touch.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
            mousePosition_ = fromWindowPoint(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            press(MOUSE, mousePosition_);
            return;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return;
            // Kept up to date without a button down too, so that a snapshot has the hover
            // position.
            mousePosition_ = fromWindowPoint(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
            move(MOUSE, mousePosition_);
            return;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) return;
            mousePosition_ = fromWindowPoint(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
            release(MOUSE, mousePosition_, TouchPhase::Ended);
            return;
        case SDL_FINGERDOWN:
            press(static_cast<int64_t>(e.tfinger.fingerId), fromNormalised(e.tfinger.x, e.tfinger.y));
            return;
        case SDL_FINGERMOTION:
            move(static_cast<int64_t>(e.tfinger.fingerId), fromNormalised(e.tfinger.x, e.tfinger.y));
            return;
        case SDL_FINGERUP:
            release(static_cast<int64_t>(e.tfinger.fingerId), fromNormalised(e.tfinger.x, e.tfinger.y),
                    TouchPhase::Ended);
            return;
        case SDL_KEYDOWN: {
            // A key held down counts once; the system's repeats are ignored.
            if (e.key.repeat) return;
            Key k = Key::Other;
            switch (e.key.keysym.sym) {
                case SDLK_SPACE:
                    k = Key::Space;
                    break;
                case SDLK_ESCAPE:
                    k = Key::Escape;
                    break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    k = Key::Enter;
                    break;
                case SDLK_r:
                    k = Key::R;
                    break;
                default:
                    break;
            }
            // Keys without a mapping are still reported, as Key::Other.
            keys_.push_back(k);
            return;
        }
        case SDL_WINDOWEVENT:
            // The release may go to another window once focus is lost, which would leave a pointer
            // held.
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) cancelAll();
            return;
        default:
            return;
    }
}

InputSnapshot InputAccumulator::takeFrame() {
    InputSnapshot s;
    s.mousePosition = mousePosition_;
    // The swap hands over the frame's keys and leaves keys_ empty for the next one.
    s.keysDown.swap(keys_);
    for (auto& p : pointers_) {
        Touch t;
        t.fingerId = p.fingerId;
        if (!p.pending.empty()) {
            t.phase = p.pending.front().phase;
            t.position = p.pending.front().position;
            // One phase goes out per call. Press, move and release within one frame take three
            // calls: Began, Moved, Ended.
            p.pending.erase(p.pending.begin());
        } else {
            t.phase = TouchPhase::Stationary;
            t.position = p.position;
        }
        s.touches.push_back(t);
        if (p.id == MOUSE) {
            // The delivered phase's position replaces the latest one, so a delayed Began is seen
            // where the press happened even if the mouse has moved on.
            s.mousePosition = t.position;
            s.mouseWentDown = t.phase == TouchPhase::Began;
            s.mouseWentUp = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
            // Follows the delivered phase: true from Began up to, but not including, the frame
            // that reports the end.
            s.mouseHeld = !s.mouseWentUp;
        }
    }
    // A pointer leaves once its end has gone out and nothing else is queued for it.
    pointers_.erase(std::remove_if(pointers_.begin(), pointers_.end(),
                                   [](const Pointer& p) { return !p.down && p.pending.empty(); }),
                    pointers_.end());
    return s;
}

}  // namespace mv
