#include "platform/single_touch_behaviour.h"

#include "platform/input.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace mv {

void SingleTouchBehaviour::update(float dt) {
    dispatchPointer();
}

void SingleTouchBehaviour::dispatchPointer() {
    const InputSnapshot& input = scene().input();

    if (input.isEditor) {
        const Vec2 mouse = input.mousePosition;
        bool released = false;
        if (input.mouseWentDown) {
            isTouching = true;
            onTouchBegan(mouse);
        } else if (input.mouseWentUp) {
            onTouchEnded(mouse);
            isTouching = false;
            released = true;
        }
        // The frame of the press delivers one move as well; the frame of the release none.
        if (!released && isTouching) onTouchMoved(mouse);
    }

    if (input.touches.empty()) return;
    // Only the first finger counts; a second one is never reported.
    const Touch touch = input.touches[0];
    if (touch.phase == TouchPhase::Began) {
        isTouching = true;
        onTouchBegan(touch.position);
    }
    if (touch.phase == TouchPhase::Moved && isTouching) onTouchMoved(touch.position);
    if (touch.phase == TouchPhase::Ended) {
        isTouching = false;
        onTouchEnded(touch.position);
    }
    if (touch.phase == TouchPhase::Canceled) {
        isTouching = false;
        onTouchEnded(touch.position);
    }
}

void SingleTouchBehaviour::onTouchBegan(Vec2 position) {
    logLine("onTouchBegan parent");
}

void SingleTouchBehaviour::onTouchMoved(Vec2 position) {}

void SingleTouchBehaviour::onTouchEnded(Vec2 pos) {}

}  // namespace mv
