/*
 * Turns a shooter's power into a volley of bullets and flies them. Setting the power fixes the
 * number shown, how many bullets leave, what each is worth and which gun model is visible; firing
 * reads those results and clones one bullet per shot. Each bullet is registered with the board,
 * given its value and a staggered delay, and from then on runs by its own update until it hits
 * something or has flown too far.
 */
#include "pieces/shooting_block.h"

#include <cmath>

#include "platform/log.h"
#include "platform/scene.h"
#include "ui/number_format.h"

namespace mv {

namespace {

// Where a volley leaves the shooter, and how far apart paired bullets fly.
constexpr Vec3 MUZZLE_OFFSET{0, 0.3f, 0.5f};
constexpr float PAIR_SPREAD = 0.07f;
constexpr float BULLET_INTERVAL = 0.1f;
constexpr float HIGHLIGHT_PERIOD = 0.5f;

// Powers of 0 and below count as 1. Results are exact up to 1023; a larger power would overflow to
// infinity.
double twoToThe(int power) {
    return power > 0 ? std::ldexp(1.0, power) : 1.0;
}

}  // namespace

void ShootingBlock::awake() {
    if (Node* cube = node().find("TouchCube")) touchCube = NodeRef(cube);
}

void ShootingBlock::onCloned(const CloneMap& map) {
    // The copy must drive its own children, not the template's.
    map.remap(touchCube);
    // showBullet looks the guns up only while gun1 is empty, so handles left on the template would
    // never be corrected later.
    map.remap(gun1);
    map.remap(gun2);
    map.remap(gun4);
    map.remap(gun1Big);
}

void ShootingBlock::update(float dt) {
    if (flying) {
        currentFlyingRotateY += dt / 20000.0f * 360.0f;
        logLine("currentFlyingRotateY {}", currentFlyingRotateY);
        node().rotate(Vec3(0, currentFlyingRotateY, 0));
    }
    if (isHightLightEnable) {
        // The time left is kept while the highlight is off, so the first blink after showHighlight
        // can come early.
        timeChangeHighlight -= dt;
        if (timeChangeHighlight <= 0) {
            setOutline(!outlineOn());
            timeChangeHighlight = HIGHLIGHT_PERIOD;
        }
    }
}

// Splits the number evenly over the volley: power 5 is 32, fired as two bullets of 16, and power 6
// is 64, fired as four of 16. A single bullet is left only for powers of 0 and below.
void ShootingBlock::setCount(int p) {
    count = 1.0;
    power = p;
    if (p > 0) count = twoToThe(p);

    // A stronger shooter fires heavier bullets, not more: 2, 2, 4, 4 per volley from power 4 on.
    const int phase = p % 4;
    int bullets = (phase == 2 || phase == 3) ? 4 : (phase == 1 ? 2 : 1);
    if (p >= 1 && bullets == 1) bullets = 2;
    bulletCount = bullets;
    bulletValue = twoToThe(p) / bulletCount;

    // Must follow the new bulletValue, which decides between the two single guns.
    showBullet(bulletCount);

    // Non-negative even for a negative power; an empty font list keeps the label's font.
    int fontIndex = 0;
    if (!listFont.empty()) {
        const int n = static_cast<int>(listFont.size());
        // Two neighbouring powers share a font, and the list repeats. With 4 fonts, power -3 gives
        // -1, which the added n turns into 3.
        fontIndex = ((p / 2) % n + n) % n;
    }
    if (Node* label = node().find("Container/NumberText")) {
        label->render.text = shortNumber(count);
        if (!listFont.empty()) label->render.font = listFont[static_cast<size_t>(fontIndex)];
    }
    logLine("Set pow {} {}", p / 2, fontIndex);
}

void ShootingBlock::showBullet(int n) {
    if (!gun1) {
        if (Node* container = node().find("Container")) {
            gun1 = NodeRef(container->find("gun1"));
            gun2 = NodeRef(container->find("gun2"));
            gun4 = NodeRef(container->find("gun4"));
            gun1Big = NodeRef(container->find("gun1big"));
        }
    }
    if (gun1) gun1->setActive(n == 1 && bulletValue == 1);
    if (gun2) gun2->setActive(n == 2);
    if (gun4) gun4->setActive(n == 4);
    if (gun1Big) gun1Big->setActive(n == 1 && bulletValue > 1);
}

// Returns the worth of one bullet, not of the whole volley, and does so even when nothing could be
// fired.
double ShootingBlock::startFire() {
    if (bulletCount <= 0) return bulletValue;
    // The visible gun picks the bullet template, so showBullet must have run for the current
    // power.
    const bool big = gun1Big && gun1Big->activeSelf();
    const Node* tmpl = node().find(big ? "BulletBigTemplate" : "BulletTemplate");
    if (!tmpl) return bulletValue;
    const Vec3 origin = node().position();
    for (int i = 0; i < bulletCount; ++i) {
        Node& copy = scene().clone(*tmpl, nullptr);
        auto* bullet = copy.get<BulletNumber>();
        if (!bullet) {
            scene().destroy(copy);
            continue;
        }
        if (PieceEvents* board = boardManager.get()) board->registerBullet(*bullet);
        bullet->value = bulletValue;
        // Bullets alternate left and right: a volley of four leaves at -0.07, 0.07, -0.07 and
        // 0.07, at 0, 0.1, 0.2 and 0.3 seconds.
        const float d = bulletCount == 1 ? 0.0f : (i % 2 == 0 ? -PAIR_SPREAD : PAIR_SPREAD);
        bullet->startFly(origin + Vec3(d, 0, 0) + MUZZLE_OFFSET, static_cast<float>(i) * BULLET_INTERVAL);
        // Activated last, when value, start and delay are already in place.
        copy.setActive(true);
    }
    return bulletValue;
}

// Keeps the bullet from colliding with the touch cube of this shooter.
void ShootingBlock::ignoreBullet(BulletNumber& bullet) {
    if (Node* cube = touchCube.get()) scene().physics().ignoreCollision(*cube, bullet.node());
}

void ShootingBlock::showHighlight() {
    isHightLightEnable = true;
    setOutline(true);
}

void ShootingBlock::hideHighlight() {
    isHightLightEnable = false;
    setOutline(false);
}

void ShootingBlock::setOutline(bool on) {
    node().render.outlineEnabled = on;
    if (Node* cube = touchCube.get()) cube->render.outlineEnabled = on;
}

std::string ShootingBlock::toString(double number, double min, const std::string& name) {
    return abbreviate(number, min, name);
}

void ShootingBlock::setIdleAnimation(bool on) {
    if (Node* container = node().find("Container")) container->render.animatorEnabled = on;
}

bool ShootingBlock::outlineOn() const {
    return node().render.outlineEnabled;
}

void BulletNumber::startFly(Vec3 start, float delay) {
    node().setPosition(start);
    // Kept because the flight distance is measured from here.
    startPos = start;
    flying = true;
    delayTime = delay;
    // Waits at its start until the delay is over.
    if (RigidBody* body = node().body()) body->velocity = Vec3(0, 0, 0);
}

void BulletNumber::update(float dt) {
    if (!flying) return;
    if (delayTime > 0) delayTime -= dt;
    if (delayTime <= 0) {
        // This branch runs on every frame of the flight; the flag makes the shot sound once.
        if (!launched) {
            launched = true;
            scene().playSound(SoundId::Shoot);
        }
        if (RigidBody* body = node().body()) body->velocity = Vec3(0, 0, SPEED);
        // At speed 25 the limit of 50 is about two seconds of flight. A bullet already spent on a
        // runner is pending destruction and must not be destroyed again.
        if (node().position().z - startPos.z > MAX_DISTANCE && !node().destroyPending())
            scene().destroy(node());
    }
}

}  // namespace mv
