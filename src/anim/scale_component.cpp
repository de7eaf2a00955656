/*
 * Eases the node's local scale through a queue of segments, with update() driving the head and
 * finishHead() passing control to the next. A zero-length segment sets its scale at once but still
 * takes up one update, which is how loop() returns to the starting scale between runs.
 */
#include "anim/scale_component.h"

namespace mv {

ScaleComponent& ScaleComponent::scaleTo(Vec3 pos, float duration, int easeType) {
    listInfo.clear();
    return thenScaleTo(pos, duration, easeType);
}

ScaleComponent& ScaleComponent::thenScaleTo(Vec3 pos, float duration, int easeType) {
    // The start recorded here holds only for a segment that is first in the queue; a later one
    // gets a fresh start when it becomes the head.
    listInfo.push_back(ScaleInfo{node().localScale(), pos, duration, 0.0f, easeType});
    return *this;
}

ScaleComponent& ScaleComponent::loop(int times) {
    // Without a path there is no start to jump back to.
    if (times <= 0 || listInfo.empty()) return *this;
    const size_t n = listInfo.size();
    const Vec3 origin = listInfo.front().startPos;
    for (int k = 0; k < times; ++k) {
        thenScaleTo(origin, 0.0f);
        for (size_t j = 0; j < n; ++j) {
            const ScaleInfo seg = listInfo[j];
            thenScaleTo(seg.endPos, seg.totalTime, seg.easeType);
        }
    }
    return *this;
}

ScaleComponent& ScaleComponent::stopAll() {
    listInfo.clear();
    endAction = nullptr;
    ++endActionSerial_;
    return *this;
}

ScaleComponent& ScaleComponent::setEndAction(EndAction eA) {
    endAction = std::move(eA);
    ++endActionSerial_;
    return *this;
}

void ScaleComponent::updatePos2Current() {
    // Elapsed time is kept, so a call in mid-segment changes the start but not the progress along
    // the curve.
    if (!listInfo.empty()) listInfo.front().startPos = node().localScale();
}

void ScaleComponent::test() {
    scaleTo(Vec3(2, 2, 2), 0.2f);
}

void ScaleComponent::finishHead() {
    listInfo.pop_front();
    updatePos2Current();
    if (listInfo.empty() && endAction) runEndAction(endAction, endActionSerial_);
}

void ScaleComponent::update(float dt) {
    if (listInfo.empty()) return;
    ScaleInfo& s = listInfo.front();
    if (s.totalTime <= 0.0f) {
        // A jump: lands now, and the next segment waits for the next frame.
        node().setLocalScale(s.endPos);
        finishHead();
        return;
    }
    s.currentTime += dt;
    if (s.currentTime > s.totalTime) s.currentTime = s.totalTime;
    const float e = s.ft(s.currentTime / s.totalTime);
    // Going from 1 to 2 with EASE_INCUBIC, half the time gives e = 0.125 and a scale of 1.125.
    // Curves such as EASE_OUTBACK exceed 1 on the way, so the scale can pass its target before
    // settling.
    node().setLocalScale(s.startPos + (s.endPos - s.startPos) * e);
    if (s.currentTime == s.totalTime) {
        s.totalTime = 0.0f;
        finishHead();
    }
}

}  // namespace mv
