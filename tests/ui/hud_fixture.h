/*
 * Builds a fresh scene for each test, wires HUD nodes and popups into a UIManager, and steps time
 * in fixed frames. Member initializers create the nodes, SetUp fills in the references and
 * starting values, and one frame then runs the creation hooks. After that a test switches on the
 * popup it needs, acts on it and moves time on with run. The scene holds the nodes and the members
 * only refer to them.
 */
#pragma once
// A hand-built HUD: the UIManager on the board's node, its counters, bar, alerts, booster buttons,
// toast and damage templates, header panels, and the popups under "LayoutPopup".
#include <gtest/gtest.h>

#include <cmath>

#include "anim/move_component.h"
#include "board/board_manager.h"
#include "platform/scene.h"
#include "ui/number_text.h"
#include "ui/popups.h"
#include "ui/ui_manager.h"

namespace mv::test {

// Members initialise in declaration order and the code relies on it: scene comes first, game
// before the components added to it, and a parent before its children. Moving a child above its
// parent would pass a reference that is not yet bound.
class HudFixture : public ::testing::Test {
  protected:
    // A power of two, so that frame deltas add up to whole tween and delay times exactly.
    static constexpr float DT = 1.0f / 64.0f;

    // Has to stay the first member that is not static, because the initializers below, and the
    // helpers they call, create their nodes in it.
    Scene scene{7};
    Node& game = scene.createNode("Game");
    // The board is only a receiver of stars and the holder of the level here: disabled, so the frame
    // loop never runs its creation hook (which would read a whole board layout).
    BoardManager& board = addDisabledBoard();
    // Added to the same node as the board, and after it.
    UIManager& ui = game.add<UIManager>();

    Node& hud = scene.createNode("HUD");
    Node& progress = scene.createNode("ProgressPow", &hud);
    Node& bottomBar = scene.createNode("BottomBar", &hud);
    Node& buttonStar = scene.createNode("ButtonStar", &bottomBar);
    Node& buttonBomb = scene.createNode("ButtonBomb", &bottomBar);
    Node& buttonInstant = scene.createNode("ButtonInstantShooter", &bottomBar);
    Node& iconStar = screenNode("IconStar", &hud, {650, 1200});
    Node& toastTemplate = screenNode("ToastTemplate", &hud, {360, 800});
    Node& minusParent = scene.createNode("MinusLayer", &hud);
    Node& minusTemplate = screenNode("MinusTemplate", &minusParent, {0, 0});
    Node& textTutorial = screenNode("TextTutorial", &hud, {360, 1100});
    Node& topBoard = scene.createNode("TopBoard", &hud);
    Node& tutorialBoard = scene.createNode("TutorialBoard", &hud);
    Node& notice = scene.createNode("NotiMustUse", &hud);
    Node& alertRow = scene.createNode("Alerts", &hud);

    Node& layoutPopup = scene.createNode("LayoutPopup");
    Node& popupWining = scene.createNode("PopupWining", &layoutPopup);
    Node& hasAdsLayout = scene.createNode("HasAdsLayout", &popupWining);
    Node& collectButton = scene.createNode("CollectButton", &popupWining);
    Node& popupRevive = scene.createNode("PopupRevive", &layoutPopup);
    Node& reviveTime = screenNode("TimeText", &popupRevive, {360, 640});
    ReviveManager& revive = popupRevive.add<ReviveManager>();
    Node& popupGameOver = scene.createNode("PopupGameOver", &layoutPopup);
    Node& gameOverText = screenNode("ContentText", &popupGameOver, {360, 700});
    GameOverManager& gameOver = popupGameOver.add<GameOverManager>();
    Node& collectNode = scene.createNode("PopupCollect", &layoutPopup);
    Node& iconContainer = screenNode("IconContainer", &collectNode, {360, 640});
    CollectPopup& collect = collectNode.add<CollectPopup>();

    // Plain pointers to the alert nodes, in the same order as ui.alerts, so index i means the same
    // alert in both.
    std::vector<Node*> alertNodes;

    // Every reference is set before the frame at the end, since the creation hooks run in that
    // frame and should find a complete HUD.
    void SetUp() override {
        for (const char* name : {"Level", "NextLevel", "Step", "Star", "KeyNeeded"})
            scene.createNode(name, &hud).add<NumberText>();
        ui.currentLevel = hud.find("Level")->get<NumberText>();
        ui.nextLevel = hud.find("NextLevel")->get<NumberText>();
        ui.currentStep = hud.find("Step")->get<NumberText>();
        ui.currentStar = hud.find("Star")->get<NumberText>();
        ui.currentKeyNeeded = hud.find("KeyNeeded")->get<NumberText>();

        // Three different factors, so a change to one axis of the bar can be told from a change to
        // the others.
        progress.setLocalScale({0.5f, 2.0f, 3.0f});
        ui.progresssPow = progress;

        // The bar sits one unit up, so a local y would differ from the world y the buttons use.
        bottomBar.setPosition({0, 1, 0});
        // The bar has to be in place before its buttons are: these are world positions, so y -0.68
        // is stored as -1.68 under a bar at 1. Moving the bar afterwards would carry the buttons
        // along.
        buttonStar.setPosition({-2, -0.68f, 3});
        buttonBomb.setPosition({0.5f, -0.68f, 3});
        buttonInstant.setPosition({2, -0.68f, 3});
        ui.buttonStar = buttonStar;
        ui.buttonBomb = buttonBomb;
        ui.buttonInstantShooter = buttonInstant;
        ui.iconStar = iconStar;

        toastTemplate.render.shape = Shape::Text;
        toastTemplate.add<MoveComponent>();
        // Templates stay inactive so that the originals are not shown themselves.
        toastTemplate.setActive(false);
        ui.toastTemplate = toastTemplate;
        minusTemplate.render.shape = Shape::Text;
        minusTemplate.add<MoveComponent>();
        minusTemplate.setActive(false);
        ui.minusTextTemplate = minusTemplate;

        ui.textTutorial = textTutorial;
        topBoard.setPosition({0, 4, 1});
        topBoard.add<MoveComponent>();
        // Same height and depth as topBoard but 13 units to its right, so the two boards differ in
        // x alone.
        tutorialBoard.setPosition({13, 4, 1});
        tutorialBoard.add<MoveComponent>();
        ui.topBoard = topBoard;
        ui.tutorialBoard = tutorialBoard;
        notice.setActive(false);
        ui.notiMustUse = notice;

        for (int i = 0; i < 7; ++i) {
            Node& a = scene.createNode("Alert" + std::to_string(i), &alertRow);
            a.setActive(false);
            alertNodes.push_back(&a);
            ui.alerts.emplace_back(&a);
        }

        ui.layoutPopup = layoutPopup;
        ui.popupWining = popupWining;
        ui.popupRevive = popupRevive;
        ui.popupGameOver = popupGameOver;
        revive.timeText = reviveTime;
        revive.ui = ui;
        gameOver.contentText = gameOverText;
        // Replaces the Text shape that screenNode gave this node, as the popup's icon is a sprite.
        iconContainer.render.shape = Shape::Sprite;
        iconContainer.add<MoveComponent>();
        collect.boardManager = board;
        ui.collectPopup = collect;
        // Reaches only the direct children, which are the popups themselves. A test has to
        // activate the popup it works with; nodes inside keep their own active flag.
        for (const auto& p : layoutPopup.children()) p->setActive(false);

        board.ui = ui;
        board.level = 12;
        // The baseline for star counts: tests expect 100 plus whatever has landed.
        board.star = 100;
        scene.frame(DT);  // creation hooks
    }

    // Creates a text node placed in pixels rather than world units. It runs during member
    // initialization, so it may touch only scene and its own arguments.
    Node& screenNode(const char* name, Node* parent, Vec2 px) {
        Node& n = scene.createNode(name, parent);
        n.render.screenSpace = true;
        n.render.shape = Shape::Text;
        n.setPosition({px.x, px.y, 0});
        return n;
    }

    // Called from the initializer of board, hence it uses only game, which is declared earlier.
    // The component is disabled before a frame can run.
    BoardManager& addDisabledBoard() {
        BoardManager& b = game.add<BoardManager>();
        b.enabled = false;
        return b;
    }

    // Rounds to the nearest whole frame, so the time that passes can differ from the argument by
    // up to half a frame: 0.5 s is exactly 32 frames, while 0.1 s is 6.4 and runs 6, or 0.09375 s.
    void run(float seconds) {
        const int frames = static_cast<int>(std::lround(seconds / DT));
        for (int i = 0; i < frames; ++i) scene.frame(DT);
    }

    // Looks at direct children of the root only, not deeper, and returns them in child order; the
    // result is empty if no name matches. The pointers do not own the nodes.
    std::vector<Node*> rootChildrenNamed(const std::string& name) const {
        std::vector<Node*> out;
        for (const auto& c : scene.root().children())
            if (c->name == name) out.push_back(c.get());
        return out;
    }
};

}  // namespace mv::test
