#pragma once
// The one tween mechanism: a queue of segments played one after another on one property of a node.
// The move, scale and rotate components are this queue with their own getter and setter, so a fix to
// easing, looping or end actions lands here once.
//
// The derived component supplies:
//   - `static constexpr auto SEGMENTS`: a pointer to its segment queue member (the names differ);
//   - `Vec3 current() const` and `void apply(Vec3)`: the property it tweens;
//   - `static constexpr bool INSTANT_LANDS`: whether a zero-length segment applies its target.
// A segment supplies `start()`, `target()`, `rebase(Vec3 now)`, `valueAt(float eased)`, `ft(float)`
// and the fields `totalTime`, `currentTime`, `easeType`.
#include <cstddef>
#include <cstdint>
#include "anim/end_action.h"
#include "platform/behaviour.h"
#include "platform/block_pool.h"
#include "platform/math.h"

namespace mv {

// The segments waiting on one tween, index 0 the running one. A tween is copied with every clone of
// its node and most queues hold one or two segments: so the room comes from the block pool, a played
// segment is passed over rather than moved out, and the room is reused once the queue runs dry.
template <class Info>
class SegmentQueue {
  public:
    bool empty() const { return head_ == items_.size(); }
    size_t size() const { return items_.size() - head_; }
    Info& front() { return items_[head_]; }
    const Info& front() const { return items_[head_]; }
    Info& back() { return items_.back(); }
    const Info& back() const { return items_.back(); }
    Info& operator[](size_t i) { return items_[head_ + i]; }
    const Info& operator[](size_t i) const { return items_[head_ + i]; }
    void clear() {
        items_.clear();
        head_ = 0;
    }
    void push_back(const Info& seg) {
        if (head_ > 0 && head_ == items_.size()) clear();
        items_.push_back(seg);
    }
    void pop_front() {
        if (++head_ == items_.size()) clear();
    }

  private:
    PooledVector<Info> items_;
    size_t head_ = 0;
};

template <class Derived, class Info>
class SegmentTween : public BehaviourT<Derived> {
  public:
    // Runs each time completion empties the queue; kept until stopAll() or a new assignment.
    EndAction endAction;

    // Empties the queue and clears the end action; the node stays where it is.
    Derived& stopAll() {
        queue().clear();
        endAction = nullptr;
        ++endActionSerial_;
        return self();
    }

    Derived& setEndAction(EndAction eA) {
        endAction = std::move(eA);
        ++endActionSerial_;
        return self();
    }

    // The running segment starts again from wherever the node is now.
    void updatePos2Current() {
        if (!queue().empty()) queue().front().rebase(self().current());
    }

    void update(float dt) override {
        auto& q = queue();
        if (q.empty()) return;
        Info& s = q.front();
        if (s.totalTime <= 0.0f) {
            // A jump: lands now (where the property allows it), and the next segment waits for the
            // next frame.
            if constexpr (Derived::INSTANT_LANDS) self().apply(s.target());
            finishHead();
            return;
        }
        s.currentTime += dt;
        if (s.currentTime > s.totalTime) s.currentTime = s.totalTime;
        self().apply(s.valueAt(s.ft(s.currentTime / s.totalTime)));
        if (s.currentTime == s.totalTime) {
            s.totalTime = 0.0f;
            finishHead();
        }
    }

  protected:
    // Replaces the queue with `seg`.
    Derived& replaceWith(const Info& seg) {
        queue().clear();
        return append(seg);
    }

    Derived& append(const Info& seg) {
        queue().push_back(seg);
        return self();
    }

    // Queues `times` more runs of the current path, each after a jump back to its start. `segment`
    // makes a segment from the current value to a target: (target, duration, easeType) -> Info.
    template <class MakeSegment>
    Derived& loopPath(int times, MakeSegment segment) {
        // Without a path there is no start to jump back to.
        auto& q = queue();
        if (times <= 0 || q.empty()) return self();
        const size_t n = q.size();
        const Vec3 origin = q.front().start();
        for (int k = 0; k < times; ++k) {
            append(segment(origin, 0.0f, 0));
            for (size_t j = 0; j < n; ++j) {
                const Info seg = q[j];
                append(segment(seg.target(), seg.totalTime, seg.easeType));
            }
        }
        return self();
    }

  private:
    Derived& self() { return static_cast<Derived&>(*this); }
    SegmentQueue<Info>& queue() { return self().*Derived::SEGMENTS; }

    void finishHead() {
        queue().pop_front();
        updatePos2Current();
        if (queue().empty() && endAction) runEndAction(endAction, endActionSerial_);
    }

    uint32_t endActionSerial_ = 0;
};

}  // namespace mv
