#pragma once
// What the board tells those who watch a game being played: the app's counters, the balance tools
// and the tests. Each event is announced once, to every listener in the order they were added; a
// listener overrides the events it wants. The board keeps no ownership: a listener that goes before
// the board removes itself.
namespace mv {

class BoardListener {
  public:
    // The level's last runner went; the reward sequence follows.
    virtual void onLevelCleared() {}
    // A runner broke through: the revive or game-over popup follows.
    virtual void onGameOver() {}
    // A key reached the start slot.
    virtual void onKeyCollected() {}
    // The star count changed by `delta` (never 0).
    virtual void onStarChanged(int delta) {}
    // A revive started.
    virtual void onRevive() {}

  protected:
    ~BoardListener() = default;
};

}  // namespace mv
