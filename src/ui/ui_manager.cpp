/*
 * Turns game events into changes on nodes that the scene has bound to the manager's references:
 * numbers, the power bar, alerts, popups, booster buttons, texts and header panels. An unbound
 * reference makes its part of a call do nothing, so a scene may leave pieces out. Most calls take
 * effect at once. What lasts longer is handed to a MoveComponent, whose end action cleans up, or
 * to the notice countdown, which needs update to run each frame. Popups share one layout node,
 * whose active children tell whether the board should refuse touches.
 */
#include "ui/ui_manager.h"

#include <algorithm>
#include <vector>

#include "anim/move_component.h"
#include "platform/log.h"
#include "platform/saturating.h"
#include "platform/scene.h"
#include "ui/number_format.h"
#include "ui/number_text.h"
#include "ui/popups.h"

namespace mv {

namespace {

// In effect the notice stays until hideMustUsePre shortens the countdown, though it still ends by
// itself after 200 seconds.
constexpr float NOTICE_SHOW_TIME = 200.0f;
constexpr float NOTICE_LINGER_TIME = 2.0f;
constexpr float PANEL_SHOWN_X = 0.0f;
constexpr float PANEL_HIDDEN_X = 13.0f;
constexpr float PANEL_SLIDE_TIME = 0.7f;

void setNumber(const Ref<NumberText>& counter, int value) {
    if (counter) counter->number = static_cast<double>(value);
}

// Works in world space and keeps x and z, so a button hides by sinking below the view while its
// node stays active.
void setWorldY(const NodeRef& ref, float y) {
    if (Node* n = ref.get()) {
        Vec3 p = n->position();
        p.y = y;
        n->setPosition(p);
    }
}

// Moves a header panel to world x, keeping y and z: slid with its MoveComponent, or put there at once.
// A panel put aside shows nothing: on a wide screen its place beside the board is on the screen.
void showPanelContent(Node& panel, bool shown) {
    for (const auto& c : panel.children()) c->setActive(shown);
}

// The order around the slide matters: content is switched on before a panel comes in and switched
// off only once it has gone out, so it is visible for the whole movement. Without a MoveComponent
// an animated call falls back to the immediate placement.
void placePanel(const NodeRef& ref, float x, bool anim) {
    Node* n = ref.get();
    if (!n) return;
    Vec3 p = n->position();
    p.x = x;
    // An exact comparison works because callers pass the PANEL_ constants themselves, not computed
    // positions.
    const bool aside = x != PANEL_SHOWN_X;
    if (!aside) showPanelContent(*n, true);
    auto* mover = n->get<MoveComponent>();
    if (anim && mover) {
        mover->moveTo(p, PANEL_SLIDE_TIME, MoveComponent::EASE_INCUBIC);
        // Captures the reference instead of the Node pointer, because the panel may be destroyed
        // before the slide ends.
        if (aside)
            mover->setEndAction([ref] {
                if (Node* panel = ref.get()) showPanelContent(*panel, false);
            });
        return;
    }
    // A slide still under way would carry the panel off again.
    if (mover) mover->stopAll();
    n->setPosition(p);
    if (aside) showPanelContent(*n, false);
}

void destroyNode(const NodeRef& ref) {
    if (Node* n = ref.get()) n->scene().destroy(*n);
}

}  // namespace

// A board bound by the scene wins; otherwise the counters are looked for on this same node.
void UIManager::awake() {
    if (!boardManager) boardManager = node().get<BoardCounters>();
}

// Zero or less means no countdown is running. The notice is switched off once, in the frame that
// crosses zero.
void UIManager::update(float dt) {
    if (timeShowNoti <= 0) return;
    timeShowNoti -= dt;
    if (timeShowNoti <= 0 && notiMustUse) notiMustUse->setActive(false);
}

// ---- Counters and bars ----

void UIManager::onLevelChange(int level) {
    setNumber(currentLevel, level);
    // A plain level + 1 would overflow at the largest int.
    setNumber(nextLevel, addSaturated(level, 1));
}

void UIManager::onTurnChange(int turn) {
    setNumber(currentStep, turn);
}

void UIManager::onStarChange(int star) {
    setNumber(currentStar, star);
}

void UIManager::onKeyNeededChange(int current) {
    setNumber(currentKeyNeeded, current);
}

// current is what is still missing, so the bar grows as it falls: with total 10 and current 4 the
// x scale is 0.91 * 6 / 10 = 0.546, and at 0 it is the full 0.91.
void UIManager::onUpgradeProgress(int current, int total) {
    if (!progresssPow) return;
    // Nothing to fill towards: shown as an empty bar rather than dividing by zero.
    const float fill = total == 0
                           ? 0.0f
                           : PROGRESS_FULL * (static_cast<float>(total) - static_cast<float>(current)) /
                                 static_cast<float>(total);
    Vec3 s = progresssPow->localScale();
    // More keys than the stage asks for (the power waits for the shooters to catch up) keep the bar
    // full instead of running it past its track.
    s.x = std::clamp(fill, 0.0f, PROGRESS_FULL);
    progresssPow->setLocalScale(s);
}

// Sets each alert on or off, so columns absent from the list go dark. No list and an empty list
// both clear them all, and indices without an alert are ignored.
void UIManager::showAlertAt(std::optional<std::span<const int>> pos) {
    for (size_t i = 0; i < alerts.size(); ++i) {
        Node* a = alerts[i].get();
        if (!a) continue;
        const bool lit = pos && std::find(pos->begin(), pos->end(), static_cast<int>(i)) != pos->end();
        a->setActive(lit);
    }
}

// ---- Popups ----

bool UIManager::isLayoutPreventTouch() const {
    if (!layoutPopup) return false;
    const auto& popups = layoutPopup->children();
    return std::any_of(popups.begin(), popups.end(), [](const NodePtr& p) { return p->activeSelf(); });
}

void UIManager::hideAllPopup() {
    if (!layoutPopup) return;
    for (const auto& p : layoutPopup->children()) p->setActive(false);
}

void UIManager::showWiningPopup(bool hasRewardVideo) {
    if (!popupWining) return;
    scene().playSound(SoundId::Popup);
    popupWining->setActive(true);
    // The two children exclude each other: the reward video choice or the plain collect button.
    if (Node* ads = popupWining->find("HasAdsLayout")) ads->setActive(hasRewardVideo);
    if (Node* collect = popupWining->find("CollectButton")) collect->setActive(!hasRewardVideo);
}

// Returns what startCollect reports, or 0 without a popup, so a caller that waits on it has
// nothing to wait for.
float UIManager::showCollectStar(int count) {
    if (!collectPopup) return 0.0f;
    collectPopup.node()->setActive(true);
    return collectPopup->startCollect(count, nullptr, iconStar.get());
}

void UIManager::showRevive() {
    if (!popupRevive) return;
    scene().playSound(SoundId::Popup);
    popupRevive->setActive(true);
    if (auto* revive = popupRevive->get<ReviveManager>()) revive->startCounting();
}

void UIManager::hideRevive() {
    if (popupRevive) popupRevive->setActive(false);
}

void UIManager::showGameOver() {
    // Comes before the check below, so the revive popup closes even where no game over popup is
    // bound.
    if (popupRevive) popupRevive->setActive(false);
    if (!popupGameOver) return;
    scene().playSound(SoundId::Popup);
    popupGameOver->setActive(true);
    if (auto* gameOver = popupGameOver->get<GameOverManager>()) {
        const int level = boardManager ? boardManager->currentLevel() : 0;
        gameOver->setTextContent("You reached level " + std::to_string(level));
    }
}

void UIManager::showMustUsePre() {
    if (notiMustUse) notiMustUse->setActive(true);
    timeShowNoti = NOTICE_SHOW_TIME;
}

// Leaves the notice up for two more seconds; update then hides it. Showing it again meanwhile
// restores the long countdown.
void UIManager::hideMustUsePre() {
    timeShowNoti = NOTICE_LINGER_TIME;
}

// ---- Booster buttons ----

float UIManager::hiddenButtonY(const Node* button) const {
    if (!button) return BUTTON_HIDDEN_Y;
    // Five units down hides a button on a phone-shaped screen; a taller screen shows more of the world
    // below the board, so the button goes down until its highest point is below the bottom edge.
    const Camera& cam = button->scene().camera();
    // Measuring from the shown position makes the answer independent of where the button is now,
    // so hiding it twice gives the same place. From -5.68 the lift is 5; from -0.68 it is 0.
    const Vec3 lift(0, BUTTON_SHOWN_Y - button->position().y, 0);  // from where it is to shown
    float top = cam.worldToScreenPoint(button->position() + lift).y;
    // Walks the whole subtree with an explicit stack, since a child's box may rise above the
    // button's own.
    std::vector<const Node*> todo{button};
    while (!todo.empty()) {
        const Node* n = todo.back();
        todo.pop_back();
        for (const auto& c : n->children()) todo.push_back(c.get());
        if (n->render.shape != Shape::Box) continue;
        const Vec3 half = n->render.size * n->lossyScale() * 0.5f;
        // The three low bits of i pick the sign on each axis: i = 5 gives +x, -y, +z. All eight
        // corners are projected because under a tilted camera depth also changes the height on
        // screen.
        for (int i = 0; i < 8; ++i) {
            const Vec3 corner(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z);
            top = std::max(top, cam.worldToScreenPoint(n->position() + lift + corner).y);
        }
    }
    Vec3 p = button->position() + lift;
    const float perUnit = cam.worldToScreenPoint(p).y - cam.worldToScreenPoint(p - Vec3(0, 1, 0)).y;
    // Written this way round so that NaN also takes the fallback, as does a camera for which
    // moving up gains no screen height.
    if (!(perUnit > 0)) return BUTTON_HIDDEN_Y;
    // Pixels become world units, plus a quarter unit of margin. With top 600 and 100 pixels per
    // unit the drop is 6.25, giving y -6.93; with top 400 it would be -4.93, so the usual -5.68
    // stands.
    const float drop = top / perUnit + 0.25f;
    return std::min(BUTTON_HIDDEN_Y, BUTTON_SHOWN_Y - drop);
}

void UIManager::showButtonStar() {
    setWorldY(buttonStar, BUTTON_SHOWN_Y);
}
void UIManager::showButtonBomb() {
    setWorldY(buttonBomb, BUTTON_SHOWN_Y);
}
void UIManager::showButtonInstantShooter() {
    setWorldY(buttonInstantShooter, BUTTON_SHOWN_Y);
}
void UIManager::hideButtonStar() {
    setWorldY(buttonStar, hiddenButtonY(buttonStar.get()));
}
void UIManager::hideButtonBomb() {
    setWorldY(buttonBomb, hiddenButtonY(buttonBomb.get()));
}
void UIManager::hideButtonInstantShooter() {
    setWorldY(buttonInstantShooter, hiddenButtonY(buttonInstantShooter.get()));
}

void UIManager::notifyBombButton() {
    if (buttonBomb) buttonBomb->render.animatorEnabled = true;
}

void UIManager::unnotifyBombButton() {
    if (!buttonBomb) return;
    buttonBomb->render.animatorEnabled = false;
    // The attention animation pulses the scale; stopping it mid-pulse must not leave it swollen.
    buttonBomb->setLocalScale(Vec3(1, 1, 1));
}

// ---- Texts and panels ----

void UIManager::showToastText(const std::string& text) {
    if (!toastTemplate) return;
    const Vec3 p = toastTemplate->position();
    Node& toast = scene().clone(*toastTemplate, nullptr);
    toast.setPosition(p);
    toast.render.text = text;
    toast.setActive(true);
    // Rises one unit, which is 60 pixels when the template is in screen space.
    const Vec3 top = p + Vec3(0, 1, 0) * unitOf(*toastTemplate);
    auto* mover = toast.get<MoveComponent>();
    if (!mover) mover = &toast.add<MoveComponent>();
    const NodeRef self(&toast);
    // The second move goes to the place already reached, which holds the toast still for 1.5
    // seconds; it is destroyed after about 2 in all.
    mover->moveTo(top, 0.5f, MoveComponent::EASE_OUTCUBIC).thenMoveTo(top, 1.5f).setEndAction([self] {
        destroyNode(self);
    });
}

void UIManager::showMinusAt(double minus, Node& target) {
    if (!minusTextTemplate) return;
    Node& label = scene().clone(*minusTextTemplate, minusTextTemplate->parent());
    label.setActive(true);
    label.render.text = std::string("-").append(plainNumber(minus));
    const Camera& cam = scene().camera();
    // Both ends are projected once, here, so the label keeps its path on the screen even if the
    // target moves or is destroyed meanwhile.
    const Vec3 start = cam.worldToScreenPoint(target.position() + Vec3(0, 0, 0.5f));
    const Vec3 end = cam.worldToScreenPoint(target.position() + Vec3(0, 0, 1.0f));
    label.setPosition(start);
    auto* mover = label.get<MoveComponent>();
    if (!mover) mover = &label.add<MoveComponent>();
    const NodeRef self(&label);
    mover->moveTo(end, 0.5f).setEndAction([self] { destroyNode(self); });
}

void UIManager::showTutorialText(const std::string& text) {
    logLine("showTutorialText {}", text);
    if (textTutorial) textTutorial->render.text = text;
}

void UIManager::showTutorialBoard(bool anim) {
    logLine("showTutorialBoard");
    placePanel(topBoard, PANEL_HIDDEN_X, anim);
    placePanel(tutorialBoard, PANEL_SHOWN_X, anim);
}

void UIManager::hideTutorialBoard(bool anim) {
    logLine("hideTutorialBoard");
    placePanel(topBoard, PANEL_SHOWN_X, anim);
    placePanel(tutorialBoard, PANEL_HIDDEN_X, anim);
}

// Puts both header panels aside at once, stopping any slide; showTutorialBoard or
// hideTutorialBoard brings one back.
void UIManager::hideTop() {
    placePanel(topBoard, PANEL_HIDDEN_X, false);
    placePanel(tutorialBoard, PANEL_HIDDEN_X, false);
}

}  // namespace mv
