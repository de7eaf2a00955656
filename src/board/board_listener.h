#pragma once
// What the board tells those who watch a game being played: its own analytics (board_analytics.h),
// the app's counters, the balance tools and the tests. Each event is announced once, to the
// analytics first and then to every listener in the order they were added; a listener overrides the
// events it wants. The board keeps no ownership: a listener that goes before the board removes itself.
// (PieceEvents runs the other way: pieces call on the board, which answers them, so it stays apart.)
namespace mv {

class BoardListener {
  public:
    // A rewarded video the player asked for, to pay for what.
    enum class Video { Bomb, InstantShooter, Stars, Revive, TripleWin };

    // The level's last runner went; the reward sequence follows.
    virtual void onLevelCleared() {}
    // The next level began, after a cleared one.
    virtual void onNextLevel() {}
    // A runner broke through, before the board reacts; onGameOver follows.
    virtual void onBreakthrough() {}
    // A runner broke through: the revive or game-over popup follows.
    virtual void onGameOver() {}
    // The board was set up for a new game.
    virtual void onNewGame() {}
    // A scripted turn of the tutorial began (1 for the first).
    virtual void onTutorialTurn(int turn) {}
    // A key reached the start slot.
    virtual void onKeyCollected() {}
    // The star count changed by `delta` (never 0).
    virtual void onStarChanged(int delta) {}
    // A booster is being bought with stars (there are enough of them).
    virtual void onBoughtWithStars() {}
    // A rewarded video is about to be shown for `what`.
    virtual void onVideoAsked(Video what) {}
    // A revive started.
    virtual void onRevive() {}

  protected:
    ~BoardListener() = default;
};

}  // namespace mv
