#pragma once
// Everything drawn over the board: counters, the power bar, column alerts, booster buttons, popups,
// the must-use notice, toasts, damage numbers, the tutorial text and the two header panels.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "ui/board_counters.h"

namespace mv {

class NumberText;
class CollectPopup;
class ReviveManager;
class GameOverManager;

class UIManager : public BehaviourT<UIManager> {
  public:
    Ref<NumberText> currentLevel, nextLevel, currentStep, currentStar, currentKeyNeeded;
    NodeRef progresssPow;
    NodeRef layoutPopup;
    NodeRef popupWining, popupRevive, popupGameOver;
    NodeRef notiMustUse;
    Ref<CollectPopup> collectPopup;
    NodeRef iconStar;
    NodeRef buttonStar, buttonBomb, buttonInstantShooter;
    NodeRef toastTemplate;
    Ref<BoardCounters> boardManager;
    NodeRef textTutorial;  // a text label node
    NodeRef topBoard, tutorialBoard;
    NodeRef minusTextTemplate;
    std::vector<NodeRef> alerts;
    float timeShowNoti = 0;

    static constexpr float BUTTON_SHOWN_Y = -0.68f;
    static constexpr float BUTTON_HIDDEN_Y = -5.68f;
    static constexpr float PROGRESS_FULL = 0.91f;
    // HUD animations are laid out in world units; on a screen-space node (placed in pixels) one unit
    // is this many pixels.
    static constexpr float SCREEN_UNIT_PX = 60.0f;
    static float unitOf(const Node& n) { return n.render.screenSpace ? SCREEN_UNIT_PX : 1.0f; }

    void awake() override;
    void update(float dt) override;

    void onLevelChange(int level);
    void onTurnChange(int turn);
    void onStarChange(int star);
    void onKeyNeededChange(int current);
    void onUpgradeProgress(int current, int total);
    void showAlertAt(std::optional<std::span<const int>> pos);

    bool isLayoutPreventTouch() const;
    void hideAllPopup();
    void showWiningPopup(bool hasRewardVideo);
    float showCollectStar(int count);
    void showRevive();
    void hideRevive();
    void showGameOver();
    void showMustUsePre();
    void hideMustUsePre();

    void showButtonStar();
    void showButtonBomb();
    void showButtonInstantShooter();
    void hideButtonStar();
    void hideButtonBomb();
    void hideButtonInstantShooter();
    // Where a hidden booster button goes: BUTTON_HIDDEN_Y, or lower when the screen is tall enough to
    // show that.
    float hiddenButtonY(const Node* button) const;
    void notifyBombButton();
    void unnotifyBombButton();

    void showToastText(const std::string& text);
    void showMinusAt(double minus, Node& target);
    void showTutorialText(const std::string& text);
    void showTutorialBoard(bool anim);
    void hideTutorialBoard(bool anim);
    void hideTop();
};

}  // namespace mv
