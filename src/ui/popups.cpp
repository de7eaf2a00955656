/*
 * Runs the star collection, the revive countdown and the game-over text. startCollect gets its
 * stars from generateStar, then launches them one by one through timers, and each star adds to the
 * board's counter when its flight ends. The countdown schedules its own next step every second and
 * asks the UI manager for the game-over screen at zero.
 */
#include "ui/popups.h"

#include <string>

#include "anim/move_component.h"
#include "platform/scene.h"
#include "ui/ui_manager.h"

namespace mv {

namespace {

constexpr float BURST_TIME = 0.5f;
constexpr float FLIGHT_TIME = 0.35f;
constexpr float HIDE_AFTER = 0.6f;  // after the last star has been launched

// The launch in startCollect finds the component that generateStar used for the burst, so one
// mover handles both moves of a star.
MoveComponent& moverOf(Node& n) {
    if (auto* m = n.get<MoveComponent>()) return *m;
    return n.add<MoveComponent>();
}

}  // namespace

// ---- CollectPopup ----

std::vector<NodeRef> CollectPopup::generateStar(int count, Node* from) {
    std::vector<NodeRef> stars;
    if (!raw) raw = node().find("IconContainer");
    // Covers a missing icon too, so the code below can use raw without another test.
    if (count <= 0 || !raw) return stars;
    if (!from) from = raw.get();
    const Vec3 origin = from->position();
    // The burst spreads one unit each way; in pixels when the icons are screen-space.
    const float unit = UIManager::unitOf(*raw);
    auto& rnd = scene().random();
    stars.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Node& star = scene().clone(*raw, &node());
        star.setPosition(origin);
        const float r1 = rnd.range(-1.0f, 1.0f);
        const float r2 = rnd.range(-1.0f, 1.0f);
        moverOf(star).moveTo(origin + Vec3(r1, r2, 0.0f) * unit, BURST_TIME, MoveComponent::EASE_OUTBACK);
        star.setActive(true);
        stars.emplace_back(&star);
    }
    return stars;
}

float CollectPopup::startCollect(int count, Node* from, Node* to) {
    if (!raw) raw = node().find("IconContainer");
    if (!from) from = raw.get();
    const std::vector<NodeRef> stars = from ? generateStar(count, from) : std::vector<NodeRef>{};
    // Larger groups launch faster: 10 stars take 0.8 seconds to launch, and so do 20.
    const float interval = count < 20 ? 0.08f : 0.04f;
    const NodeRef target(to);
    for (size_t i = 0; i < stars.size(); ++i) {
        // The timer holds a NodeRef instead of a pointer, because the star may be gone by the time
        // it fires.
        const NodeRef star = stars[i];
        doSmthAfter(static_cast<float>(i + 1) * interval, [this, star, target] {
            Node* s = star.get();
            if (!s) return;
            // Where the target is now; a missing target lets the star land where it stands.
            const Vec3 dest = target ? target->position() : s->position();
            MoveComponent& mover = moverOf(*s);
            mover.thenMoveTo(dest, FLIGHT_TIME);
            // The end action gets its own copy of the reference, so it does not need this popup
            // when the star lands.
            const Ref<BoardCounters> board = boardManager;
            mover.setEndAction([star, board] {
                Node* arrived = star.get();
                // A star already waiting for destruction must not be counted again.
                if (!arrived || arrived->destroyPending()) return;
                if (board) board->addStar(1);
                arrived->setActive(false);
                arrived->scene().destroy(*arrived);
            });
        });
    }
    // A count of zero or less still hides the popup, after 0.6 seconds; 10 stars give 0.8 + 0.6 =
    // 1.4 seconds.
    const float total = static_cast<float>(count > 0 ? count : 0) * interval + HIDE_AFTER;
    doSmthAfter(total, [this] { node().setActive(false); });
    return total;
}

// ---- ReviveManager ----

void ReviveManager::startCounting() {
    // Must change before scheduleStep captures it. If the first run holds serial 1, a restart
    // makes it 2, and the step still pending from the first run compares unequal and ends there.
    ++countSerial_;
    timeCount = 5;
    if (timeText) timeText->render.text = std::to_string(timeCount);
    scheduleStep();
}

void ReviveManager::scheduleStep() {
    const unsigned serial = countSerial_;
    doSmthAfter(1.0f, [this, serial] {
        if (serial == countSerial_) counting();
    });
}

void ReviveManager::counting() {
    --timeCount;
    if (timeText) timeText->render.text = std::to_string(timeCount);
    // Starting from 5, zero comes on the fifth step. No further step is scheduled then, so the
    // game-over call is made once per countdown.
    if (timeCount <= 0) {
        if (ui) ui->showGameOver();
    } else {
        scheduleStep();
    }
}

// ---- GameOverManager ----

void GameOverManager::setTextContent(const std::string& c) {
    if (contentText) contentText->render.text = c;
}

}  // namespace mv
