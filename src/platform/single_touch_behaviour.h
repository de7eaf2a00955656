#pragma once
// Reads the single pointer the board reacts to (the first finger, or the primary mouse button in the
// development editor) once per frame and turns it into began / moved / ended calls.
#include "platform/behaviour.h"
#include "platform/math.h"

namespace mv {

class SingleTouchBehaviour : public BehaviourT<SingleTouchBehaviour> {
  public:
    // True between a recognised touch-down and its end or cancellation.
    bool isTouching = false;

    // Derived classes with a frame update of their own call this first.
    void update(float dt) override;
    // Runs the dispatcher over this frame's input snapshot.
    void dispatchPointer();

    // Screen positions in pixels, x to the right, y upwards.
    virtual void onTouchBegan(Vec2 position);
    virtual void onTouchMoved(Vec2 position);
    virtual void onTouchEnded(Vec2 pos);
};

}  // namespace mv
