#pragma once
// The board: the 7 x 7 run ground, the two rows of shooting slots, the start slot, every piece,
// the level and turn counters, the key and star economy, and the locks of the turn cycle.
// One class, several files by concern: board_manager.cpp (set-up, frame loop), turn_cycle.cpp,
// level_completion.cpp, hits.cpp, runner_factory.cpp, boss_path_view.cpp; the player's actions in
// src/actions, the saved game in src/save, the tutorial and hints in src/guidance.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/board_analytics.h"
#include "board/board_listener.h"
#include "level/boss_path.h"
#include "level/level_design.h"
#include "pieces/piece_events.h"
#include "platform/behaviour.h"
#include "platform/callback.h"
#include "platform/game_switches.h"
#include "platform/math.h"
#include "platform/single_touch_behaviour.h"
#include "services/ads_board.h"
#include "ui/board_counters.h"

namespace mv {

class Preferences;
class MemoryPreferences;
class UIManager;
class AnalyticManager;
class AdsManager;
class PlaybackData;
class RunningBlock;
class RunningKey;
class RunningStar;
class RunningGift;
class ShootingBlock;
class BulletNumber;

// The pieces raise their events on the board, and the HUD reads and changes its counters, each
// through its own small interface.
class BoardManager : public BehaviourT<BoardManager, SingleTouchBehaviour>,
                     public PieceEvents,
                     public BoardCounters,
                     public AdsBoard {
  public:
    static inline bool& DEBUGGING = GameSwitches::DEBUGGING;
    static constexpr int MAX_TUTORIALTURN = 14;
    static constexpr int MIN_BOSS_VALUE = 30;
    static constexpr int MAX_HEIGHT = 7;
    static constexpr int MAX_WIDTH = 7;
    static inline bool& MARKETINNG_MODE = GameSwitches::MARKETINNG_MODE;
    // The physics ignore group of the bullets in flight.
    static constexpr uint32_t BULLET_GROUP = 1;

    // Saved with the game: written by saveData each turn and read back by loadData (the grid's pieces
    // by their powers and values; playTime is the store's count of games).
    std::vector<std::vector<Ref<RunningBlock>>> mapRunning;
    std::vector<std::vector<Ref<ShootingBlock>>> mapShooting;
    NodeRef preShooter;
    int level = 1;
    int turn = 0;
    int playTime = 0;
    // This first game replays the tutorial for a player who had played before (asked in the settings).
    bool tutorialReplayed = false;
    int delayTurn = 0;
    int star = 100;
    int currentPow = 0;
    int keyNeeded = 2;
    int currentKeyNeeded = 1;
    int keyRemain2UpPow = 10;
    int keyTotal2UpPow = 10;
    float currentX = 2.0f;
    int bombTurn = 0;
    int instantShooterTurn = 0;
    int bombTurnAgo = -1000;
    int instantShooterTurnAgo = -1000;
    std::vector<StepData> levelData;
    std::vector<GridPos> bossPath;

    // Reset per level (and when a game is loaded).
    float keyMissCount = 0;

    // Reset per turn: the runners entering, the bullets in flight, the locks and timers of the turn
    // cycle, the shooter being dragged, the hints' slots.
    std::vector<Ref<RunningBlock>> listPreRunner;
    std::vector<Ref<BulletNumber>> bullets;
    bool isBombFree = false;
    bool locking = false;
    float waitNextTurnTime = 0;
    float waitNextTurnTime2 = 0;
    bool lockingAlone = false;
    float waitlockTime = 0;
    NodeRef touchObject;
    Vec3 downTouchWorld{0, 0, 0};
    Vec3 downTouchObjectPos{0, 0, 0};
    std::vector<GridPos> canPushSlot;
    GridPos canMovePos{-2, -2};
    Callback skipSuggestAction;

    // Kept for the scene's life: how often a hint comes back, and whether the scene replays a death.
    int _mistakeCount = 2;
    int _currentMistakeCount = 1;
    bool isDieenx = false;

    // Scene references, set when the scene is built or read from its layout at awake; never cleared.
    std::vector<std::vector<NodeRef>> mapRunningSlot;
    std::vector<std::vector<NodeRef>> listSlot;
    std::vector<std::vector<Vec3>> listSlotPosOnScreen;
    NodeRef preSlot;
    Ref<UIManager> ui;
    Ref<AnalyticManager> ana;
    NodeRef shooterTemplate;
    NodeRef runnerTemplate, runnerBossTemplate, runnerBigBossTemplate;
    NodeRef keyTemplate, starTemplate, giftTemplate;
    NodeRef brokenTemplate, bossDefeatEffectTemplate, hitEffectTemplate, bombEffectTemplate,
        jumpEffectTemplate;
    NodeRef bombTemplate;
    NodeRef lineTemplate;
    NodeRef iconPlusTemplate, tutorialHand, suggestTextContainer;
    NodeRef rectangleCanmove;
    Ref<ShootingBlock> instantShooterOnButton;
    NodeRef starIconOnBoard;
    NodeRef bombButton, suggestbombButton;
    NodeRef mktLevelText, mktShooterCountText;  // text-input controls: their render.text is the input
    Vec3 touchObjectDeltaFly{0, 0, 0.5f};       // where a lifted shooter floats over the touch

    // Those who watch the game (the app, the balance tools): told of cleared levels, game overs, keys,
    // stars and revives.
    void addListener(BoardListener& listener);
    void removeListener(BoardListener& listener);
    // Tells the board's analytics of an event, then every listener in the order they were added.
    template <class Event>
    void announce(Event event) {
        BoardAnalytics analytics(*this);
        event(static_cast<BoardListener&>(analytics));
        for (size_t i = 0; i < listeners_.size(); ++i) event(*listeners_[i]);
    }

    // Set-up and frame loop.
    void awake() override;
    // The slots' places on the screen again, after the screen changed its size.
    void measureSlotsOnScreen();
    void update(float dt) override;
    void waitNextTurn(float time);
    void locking4(float time);
    struct DelayedTask {
        float time;
        Callback action;
    };
    DelayedTask ExecuteAfterTime(float time, Callback action) const;
    void startTask(DelayedTask task);
    // Holds the board for a sequence that ends with a delayed action (a move until its shooters fire,
    // a bomb strike or a revive until its closing check): sets lockingAlone for `seconds`, and takes no
    // touch until `closing` has run. lockingAlone alone runs out on the frame clock and can be cut
    // short (by a shorter lock, by hiding the bomb suggestion), which would let a second move in.
    void holdBoardUntil(float seconds, Callback closing);
    // A sequence started with holdBoardUntil has not closed yet.
    bool isBoardHeld() const { return heldSequences_ > 0; }
    // Whether a touch beginning now may lift a shooter: no turn playing out, no lock, no sequence
    // holding the board, no popup open.
    bool acceptsTouch() const;

    // Turn cycle.
    void startFire();
    void nextTurn();
    void nextStep();
    void addPreRunner(int col, int count);
    void checkAlert();

    // Level completion.
    void checkFinishLevel();
    void nextLevel();

    // Hits, pickups and power.
    void registerBullet(BulletNumber& b) override;
    void onBlockHit(RunningBlock& block) override;
    void onBlockBombed(RunningBlock& block) override;
    void onBlockRemoved(RunningBlock& block) override;
    void onKeyRemoved(RunningKey& key) override;
    void onStarRemoved(RunningStar& star) override;
    void onGiftRemoved(RunningGift& gift) override;
    // The first empty slot, row 0 before row 1, columns in order; NO_POS when all are taken.
    GridPos firstFreeSlot() const;
    // The waiting shooter flies into slot (row, col), as a collected key sends it; recorded.
    void putWaitingShooterInSlot(int row, int col);
    void changeStar(int newStar);
    void addStar(int value) override;
    int currentLevel() const override { return level; }
    AnalyticManager* adsAnalytics() const override { return ana.get(); }
    void updatePow(int p);

    // Runner factory.
    Node* createRunningBlock(double value);
    Node& generateFromInstantiate(Node& raw);
    void removeAndCache(Node& o);
    RunningBlock* generateBlockTo(int row, int col, double value, double rawType, bool anim);

    // Boss path drawing.
    void showBossPath(std::span<const GridPos> path);

    // Marketing levels.
    void startMktLevel(bool normal);
    void startMktLevel(int atLevel, bool normal);
    void doMKTImage(int index);

    // Touch input.
    void onTouchBegan(Vec2 position) override;
    void onTouchMoved(Vec2 position) override;
    void onTouchEnded(Vec2 pos) override;
    Vec3 getTouchPosWorld(Vec2 position, float deltaDeep) const;
    bool checkTouchObject(Vec3 touchPosWorld);
    GridPos touchObject2ShootSlot(Node& node) const;
    void moveRectangleCanmove(int r, int c);

    // Placement and merging.
    void addPreShooter(int pow);
    void addShooterTo(int pow, int row, int col);
    float moveBlockTo(ShootingBlock& block, int row, int col);
    void updateBottomButtons();

    // Boosters.
    void reward4Bomb();
    void star4Bomb();
    void callBomb();
    void doBomb();
    void reward4InstantShooter();
    void star4InstantShooter();
    void instantAddShooter();
    void reward4Stars();
    void checkNeedBombing();
    void showSuggestBomb();
    void hideSuggestBomb();

    // Revive and end-of-level collection.
    void reward4Revive();
    void doRevive();
    void reward4X3Collect();
    void collectNormal();
    void collectWinning(int x);

    // Saved game.
    void loadData(const std::string& tag);
    void saveData(const std::string& tag);
    void resetGame(int atLevel);
    void updateStart4Playback();

    // Replay.
    void fakeTouchMoveShooter(int fromR, int fromC, int toR, int toC);
    void fakeMoveRunner(int fromR, int fromC, int toR, int toC);
    void fakeRemoveRunner(int row, int col);

    // Tutorial and hints.
    void nextTurnTutorial();
    void showTutorial();
    void hideTutorial();
    void clearTutorial();
    void moveTutorialHand(float fromX, float fromZ, float toX, float toZ);
    void moveTutorialHand(GridPos fromPos, GridPos toPos);
    void generateTutorialReward();
    void showSuggestText(bool hideShootersLine, Callback skipAction, const std::string& text);
    void hideSuggestText();
    void onClickSkipSuggestText();
    bool checkSuggestPreShooter();
    void showSuggestPreShooter();
    void hideSuggestPreShooter();

    // Helpers shared by the board's files.
    PlaybackData* playback() const;
    AdsManager* ads() const;
    Preferences& prefs() const;
    ShootingBlock* preShooterBlock() const;
    RunningBlock* runnerAt(int row, int col) const;    // a live runner standing in the cell, or none
    ShootingBlock* shooterAt(int row, int col) const;  // a live shooter in the slot, or none
    Node* lineContainer() const;
    Node* tutorialContainer() const;
    Node* runningBlockContainer() const;
    Node* runningBlockCache() const;
    // Places a clone of an effect template at a position, active, destroyed after `life` seconds.
    Node* spawnEffect(Node* effectTemplate, Vec3 position, float life = 10.0f);
    // The player's very first game as the telemetry counts it: first deaths, first-play events.
    bool firstGame() const { return playTime == 1 && !tutorialReplayed; }
    bool isGameOver() const { return gameOver_; }

  private:
    void readLayout();
    void gameOver();
    void rewardSequence();
    void keyArrival(Node& key);
    void clearBoardPieces();
    std::vector<BoardListener*> listeners_;
    bool gameOver_ = false;
    int heldSequences_ = 0;
    mutable std::shared_ptr<MemoryPreferences> replayStore_;
    // The keys of the saved game under one tag, made at the first save (a save each turn would
    // otherwise build some 130 key texts), and room for the longest texts it writes.
    struct SaveKeys;
    std::shared_ptr<const SaveKeys> saveKeys_;
    const SaveKeys& saveKeysFor(const std::string& tag);
    std::string saveText_;
    std::vector<BossPathPiece> bossPieces_;  // scratch for showBossPath
};

}  // namespace mv
