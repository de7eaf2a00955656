#pragma once
// The counters of the game that the HUD and the popups read and change. The board implements it;
// the UI holds it as a weak handle, so the UI is tested without a board.
namespace mv {

class BoardCounters {
  public:
    // The level being played, 1 for the first.
    virtual int currentLevel() const = 0;
    // Adds stars to the player's count (and stores it).
    virtual void addStar(int value) = 0;

  protected:
    ~BoardCounters() = default;
};

}  // namespace mv
