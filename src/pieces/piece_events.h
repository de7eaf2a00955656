#pragma once
// What the pieces tell the game they stand in: hits, removals and the bullets they fire. The board
// implements it; a piece holds it as a weak handle, so pieces are tested on a scene of their own
// with any implementation standing in for the board.
namespace mv {

class BulletNumber;
class RunningBlock;
class RunningGift;
class RunningKey;
class RunningStar;

class PieceEvents {
  public:
    // A fired bullet, so that the game can wait until every bullet in flight has landed.
    virtual void registerBullet(BulletNumber& bullet) = 0;
    virtual void onBlockHit(RunningBlock& block) = 0;
    virtual void onBlockBombed(RunningBlock& block) = 0;
    // The runner's value reached 0 (after a hit or a bomb).
    virtual void onBlockRemoved(RunningBlock& block) = 0;
    virtual void onKeyRemoved(RunningKey& key) = 0;
    virtual void onStarRemoved(RunningStar& star) = 0;
    virtual void onGiftRemoved(RunningGift& gift) = 0;

  protected:
    ~PieceEvents() = default;
};

}  // namespace mv
