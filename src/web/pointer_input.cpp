/*
 * Turns the callbacks of one followed pointer into a queue of touch phases, which takeFrame
 * empties one entry per call. Position and held state change at once, so a snapshot's mouse fields
 * can run ahead of the touch it carries.
 */
#include "web/pointer_input.h"

namespace mv {

void PointerInput::down(int id, Vec2 at) {
    if (id_ != -1) return;  // a second finger: ignored
    id_ = id;
    held_ = true;
    position_ = at;
    pending_.push_back({TouchPhase::Began, at});
}

void PointerInput::move(int id, Vec2 at) {
    if (id != id_ || !held_) return;
    position_ = at;
    // Motions that pile up within one frame are one Moved at the last position.
    if (!pending_.empty() && pending_.back().phase == TouchPhase::Moved) {
        pending_.back().position = at;
    } else {
        pending_.push_back({TouchPhase::Moved, at});
    }
}

void PointerInput::up(int id, Vec2 at, bool canceled) {
    if (id != id_) return;
    position_ = at;
    held_ = false;
    // Freed before the queue is drained, so the next pointer's Began lines up behind this end.
    id_ = -1;
    pending_.push_back({canceled ? TouchPhase::Canceled : TouchPhase::Ended, at});
}

void PointerInput::cancel() {
    if (id_ != -1) up(id_, position_, true);
}

InputSnapshot PointerInput::takeFrame() {
    InputSnapshot in;
    in.mousePosition = position_;
    in.mouseHeld = held_;
    if (!pending_.empty()) {
        const Pending p = pending_.front();
        pending_.pop_front();
        in.touches.push_back(Touch{p.phase, p.position, 0});
    } else if (held_) {
        // Held with nothing queued still reports a touch.
        in.touches.push_back(Touch{TouchPhase::Stationary, position_, 0});
    }
    return in;
}

}  // namespace mv
