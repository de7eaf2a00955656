#pragma once
// Runners: numbered enemies and the key, star and gift pickups that walk down the run ground.
#include <string>
#include <vector>

#include "pieces/piece_events.h"
#include "platform/behaviour.h"
#include "platform/math.h"

namespace mv {

class BulletNumber;
class BombObject;
class MinusText;

class RunningBlock : public BehaviourT<RunningBlock> {
  public:
    Ref<PieceEvents> boardManager;
    double value = 0;
    double rawType = 0;
    double minusCount = 0;
    int minusTime = 0;
    // The level's turn on which it came onto the board, which is the row of the level script it came
    // from (1: the first); 0 when unknown (a restored board). Read by the balance tools.
    int levelRow = 0;
    float minusResetTime = 0;
    NodeRef minusTextTemplate;  // template of the floating damage label (MinusText + ScaleComponent)
    NodeRef minusText;          // this runner's own clone of it, made at the first hit
    bool jumping = false;
    Vec3 jumpingTarget{0, 0, 0};
    Vec3 jumpingFrom{0, 0, 0};
    float jumpingDuration = 1;
    float jumpingTime = 0;
    PooledVector<GridPos> path;  // runners come and go every turn: the room is pooled
    GridPos targetPos{-1, -1};

    void update(float dt) override;

    void setManager(PieceEvents* manager);
    void setRawType(double raw) { rawType = raw; }
    virtual void setCount(double count);
    // True when the bullet was used up and must be destroyed.
    virtual bool onBulletHit(BulletNumber& bullet);
    void onBombHit(BombObject& bomb);
    void startJump(Vec3 target, float time);
    void generateNormalPath(int col);
    void generateNormalPath(int col, int fromRow);
    void generateBossPath();
    PooledVector<GridPos>& getPath() { return path; }
    void setPath(const std::vector<GridPos>& p) { path.assign(p.begin(), p.end()); }
    GridPos getNextPos() const;
    void removeNextPos();
    void setTargetPos(GridPos p) { targetPos = p; }
    GridPos getTargetPos() const { return targetPos; }
    static std::string toString(double number, double min, const std::string& name);

  protected:
    void addMinusCount(double count);

  private:
    // A copy starts without a damage label: the label is not part of the runner's subtree.
    void onCloned(const CloneMap& map) override;
};

class RunningKey : public BehaviourT<RunningKey, RunningBlock> {
  public:
    bool hasHitted = false;
    void update(float) override {}
    void setCount(double) override {}
    bool onBulletHit(BulletNumber& bullet) override;
};

class RunningStar : public BehaviourT<RunningStar, RunningBlock> {
  public:
    bool hasHitted = false;
    void update(float) override {}
    void setCount(double) override {}
    bool onBulletHit(BulletNumber& bullet) override;
};

class RunningGift : public BehaviourT<RunningGift, RunningBlock> {
  public:
    bool hasHitted = false;
    void update(float) override {}
    void setCount(double) override {}
    bool onBulletHit(BulletNumber& bullet) override;
    void randomColor();
};

// On the runner's collider child: forwards contacts with bullets and bombs to the runner.
class RunningCube : public BehaviourT<RunningCube> {
  public:
    void onContact(Node& other) override;
};

}  // namespace mv
