/*
 * Plays queued position segments on the node one at a time. update() advances the head by dt; when
 * its time is up, finishHead() removes it, restarts the next one from the node's actual position
 * and, if the queue is now empty, runs the end action. moveTo() replaces the queue, while
 * thenMoveTo() and loop() extend it. Queuing leaves the node where it is until update() runs.
 */
#include "anim/move_component.h"

namespace mv {

MoveComponent& MoveComponent::moveTo(Vec3 pos, float duration, int easeType) {
    listMoveInfo.clear();
    return thenMoveTo(pos, duration, easeType);
}

MoveComponent& MoveComponent::thenMoveTo(Vec3 pos, float duration, int easeType) {
    listMoveInfo.push_back(MoveInfo{node().position(), pos, duration, 0.0f, easeType});
    return *this;
}

MoveComponent& MoveComponent::loop(int times) {
    // Without a path there is no start to jump back to.
    if (times <= 0 || listMoveInfo.empty()) return *this;
    // Taken before appending, so only the original path is repeated: two segments with loop(2)
    // become 2 + 2 * 3 = 8 entries, jumps included.
    const size_t n = listMoveInfo.size();
    const Vec3 origin = listMoveInfo.front().startPos;
    for (int k = 0; k < times; ++k) {
        thenMoveTo(origin, 0.0f);
        for (size_t j = 0; j < n; ++j) {
            const MoveInfo seg = listMoveInfo[j];
            thenMoveTo(seg.endPos, seg.totalTime, seg.easeType);
        }
    }
    return *this;
}

MoveComponent& MoveComponent::stopAll() {
    listMoveInfo.clear();
    endAction = nullptr;
    ++endActionSerial_;
    return *this;
}

MoveComponent& MoveComponent::setEndAction(EndAction eA) {
    endAction = std::move(eA);
    ++endActionSerial_;
    return *this;
}

void MoveComponent::updatePos2Current() {
    if (!listMoveInfo.empty()) listMoveInfo.front().startPos = node().position();
}

void MoveComponent::finishHead() {
    listMoveInfo.pop_front();
    updatePos2Current();
    if (listMoveInfo.empty() && endAction) runEndAction(endAction, endActionSerial_);
}

void MoveComponent::update(float dt) {
    if (listMoveInfo.empty()) return;
    MoveInfo& s = listMoveInfo.front();
    if (s.totalTime <= 0.0f) {
        // A jump: lands now, and the next segment waits for the next frame.
        node().setPosition(s.endPos);
        finishHead();
        return;
    }
    s.currentTime += dt;
    // The clamp makes the ratio exactly 1 and the equality test below true. Time beyond the end is
    // dropped, not passed to the next segment.
    if (s.currentTime > s.totalTime) s.currentTime = s.totalTime;
    const float e = s.ft(s.currentTime / s.totalTime);
    node().setPosition(s.startPos + (s.endPos - s.startPos) * e);
    if (s.currentTime == s.totalTime) {
        s.totalTime = 0.0f;
        finishHead();
    }
}

}  // namespace mv
