/*
 * Turns the node through queued segments of Euler angles, aimed either at absolute angles or at an
 * offset. An offset's target is provisional when queued and is worked out again by
 * updatePos2Current() once finishHead() makes that segment the head. update() applies the eased
 * angles and calls finishHead() when the time is up.
 */
#include "anim/rotate_component.h"

namespace mv {

RotateComponent& RotateComponent::rotateTo(Vec3 value, float duration, int easeType) {
    listRotateInfo.clear();
    return thenRotateTo(value, duration, easeType);
}

RotateComponent& RotateComponent::rotateBy(Vec3 value, float duration, int easeType) {
    listRotateInfo.clear();
    return thenRotateBy(value, duration, easeType);
}

RotateComponent& RotateComponent::thenRotateTo(Vec3 value, float duration, int easeType) {
    listRotateInfo.push_back(
        RotateInfo{false, node().eulerAngles(), value, Vec3(0, 0, 0), duration, 0.0f, easeType});
    return *this;
}

RotateComponent& RotateComponent::thenRotateBy(Vec3 value, float duration, int easeType) {
    const Vec3 start = node().eulerAngles();
    listRotateInfo.push_back(RotateInfo{true, start, start + value, value, duration, 0.0f, easeType});
    return *this;
}

RotateComponent& RotateComponent::stopAll() {
    listRotateInfo.clear();
    endAction = nullptr;
    ++endActionSerial_;
    return *this;
}

RotateComponent& RotateComponent::setEndAction(EndAction eA) {
    endAction = std::move(eA);
    ++endActionSerial_;
    return *this;
}

void RotateComponent::updatePos2Current() {
    if (listRotateInfo.empty()) return;
    RotateInfo& head = listRotateInfo.front();
    head.startValue = node().eulerAngles();
    // Needs the new startValue first. With rotateTo 90 and then rotateBy 45 queued at angle 0, the
    // second end value goes from 45 to 90 + 45 = 135.
    if (head.isBy) head.endValue = head.startValue + head.byValue;
}

void RotateComponent::finishHead() {
    listRotateInfo.pop_front();
    updatePos2Current();
    // Comes last, with the queue already empty, so a turn queued by the action becomes the head
    // and is not popped here.
    if (listRotateInfo.empty() && endAction) runEndAction(endAction, endActionSerial_);
}

void RotateComponent::update(float dt) {
    if (listRotateInfo.empty()) return;
    RotateInfo& s = listRotateInfo.front();
    if (s.totalTime <= 0.0f) {
        // Unlike a move or a scale, an instant turn is dropped without applying its target.
        finishHead();
        return;
    }
    s.currentTime += dt;
    if (s.currentTime > s.totalTime) s.currentTime = s.totalTime;
    const float e = s.ft(s.currentTime / s.totalTime);
    node().setEulerAngles(s.startValue + (s.endValue - s.startValue) * e);
    if (s.currentTime == s.totalTime) {
        s.totalTime = 0.0f;
        // Removes the segment s refers to, so s must not be used after this call.
        finishHead();
    }
}

}  // namespace mv
