#pragma once
// The shooter: stands in a slot and fires its volley up its column every turn.
#include <string>
#include <vector>

#include "pieces/piece_events.h"
#include "platform/behaviour.h"

namespace mv {

class BulletNumber;

class ShootingBlock : public BehaviourT<ShootingBlock> {
  public:
    // The strongest shooter: 2 to this power is the largest number a double holds.
    static constexpr int MAX_POWER = 1023;

    double count = 1.0;
    int bulletCount = 1;
    double bulletValue = 1.0;
    int power = 0;
    Ref<PieceEvents> boardManager;
    NodeRef touchCube;
    NodeRef gun1, gun2, gun4, gun1Big;
    PooledVector<int> listFont;  // font ids of the number label (copied with every shooter: pooled)
    bool isHightLightEnable = false;
    float timeChangeHighlight = 0.5f;
    bool flying = false;
    float currentFlyingRotateY = 0;

    void awake() override;
    void update(float dt) override;
    void onCloned(const CloneMap& map) override;

    void setCount(int power);
    // A merge: twice the number, up to the strongest shooter.
    void doubleCount() { setCount(power < MAX_POWER ? power + 1 : MAX_POWER); }
    int getPower() const { return power; }
    double getCount() const { return count; }
    double getBulletValue() const { return bulletValue; }
    double startFire();
    void showBullet(int count);
    void ignoreBullet(BulletNumber& bullet);
    void showHighlight();
    void hideHighlight();
    static std::string toString(double number, double min, const std::string& name);

    // The idle animation of a waiting shooter and the outline of the highlight.
    void setIdleAnimation(bool on);
    bool outlineOn() const;

  private:
    // The flag lives on the shooter's node; its visible body, the TouchCube, shows it.
    void setOutline(bool on);
};

class BulletNumber : public BehaviourT<BulletNumber> {
  public:
    static constexpr float SPEED = 25.0f;
    static constexpr float MAX_DISTANCE = 50.0f;
    double value = 1.0;
    Vec3 startPos{0, 0, 0};
    bool flying = false;
    float delayTime = 0;
    bool launched = false;  // has left its shooter (and been heard)

    void update(float dt) override;
    void setValue(double v) { value = v; }
    double getValue() const { return value; }
    void startFly(Vec3 start, float delay);
};

class BombObject : public BehaviourT<BombObject> {
  public:
    int value = -1;
};

}  // namespace mv
