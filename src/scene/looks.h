#pragma once
// Small behaviours of the scene's own look: shooter colours by power, effect flashes.
#include <string>

#include "platform/behaviour.h"

namespace mv {

class RunningBlock;
class ShootingBlock;

// Colours the shooter's body after its power whenever the power changes; a rise in power (a merge)
// squashes and pops the shooter with a flash and a ring of particles (`mergeBurst`, cloned).
class PowerColor : public BehaviourT<PowerColor> {
  public:
    NodeRef body;
    NodeRef label;
    NodeRef mergeBurst;
    void update(float dt) override;
    void onCloned(const CloneMap& map) override {
        map.remap(body);
        map.remap(label);
        block_.reset();  // the copy's own shooter is looked up afresh
    }

  private:
    int shownPower_ = -1000;
    float popT_ = 1;
    Ref<ShootingBlock> block_;  // the shooter on this node, looked up once
};

// A burst that grows and fades over `duration`, then hides itself (its owner destroys the node).
class FlashEffect : public BehaviourT<FlashEffect> {
  public:
    float duration = 0.4f;
    float growth = 1.8f;
    void awake() override;
    void update(float dt) override;

  private:
    float t_ = 0;
    float baseAlpha_ = 1;
    Vec3 baseScale_{1, 1, 1};
};

// Plays a node's idle or attention animation while its animator switch (render.animatorEnabled) is on:
// a waiting shooter bobs, the bomb button pulses. An idle one comes to rest at the bottom of its swing
// while the scene holds idle animations, and goes on from there when it no longer does.
class SwitchedAnimation : public BehaviourT<SwitchedAnimation> {
  public:
    enum class Kind { Bob, Pulse };
    Kind kind = Kind::Bob;
    float amplitude = 0.08f;
    float period = 1.2f;
    bool idle = false;
    void awake() override;
    void update(float dt) override;

  private:
    float t_ = 0;
    bool playing_ = false;
    bool held_ = false;  // at rest while the scene holds idle animations
    Vec3 rest_{0, 0, 0};
};

}  // namespace mv

namespace mv {

// The runner's look: its colour follows its number (a ramp from cool to hot, one step per tenfold),
// a hit squashes and flashes it, and the runner that ended the game blinks over the shooter it
// landed on.
class RunnerLook : public BehaviourT<RunnerLook> {
  public:
    NodeRef body;      // the box of the runner ("Cube")
    NodeRef number;    // its sprite number ("NumberText1")
    bool ramp = true;  // plain runners; bosses keep their own colour
    void update(float dt) override;
    void onCloned(const CloneMap& map) override {
        map.remap(body);
        map.remap(number);
        block_.reset();  // the copy's own runner is looked up afresh
    }
    bool culprit() const { return culprit_; }

  private:
    void setOverlay(bool on);
    double shownValue_ = -1;
    int shownHits_ = 0;
    float hitT_ = 1;
    bool culprit_ = false;
    float blinkT_ = 0;
    Ref<RunningBlock> block_;  // the runner on this node, looked up once: a search every frame costs
};

// The runner colour for a number: 5, 50 and 500 are different hues.
Color runnerColor(double value);

// Fades every child's colour out between `start` and `end` seconds (a burst that has played).
class FadeChildren : public BehaviourT<FadeChildren> {
  public:
    float start = 0.2f;
    float end = 0.5f;
    void update(float dt) override;

  private:
    float t_ = 0;
};

}  // namespace mv

namespace mv {

class BoardManager;

// A button's look: it sinks while held, and when it costs more stars than the player has it turns
// grey and says how many are missing. A booster that can also be paid with a rewarded video
// (`videoCaption` set) offers the video instead while the stars fall short: its caption names the
// booster, the video mark shows, and only when no video is loaded either does it turn grey.
class ButtonLook : public BehaviourT<ButtonLook> {
  public:
    NodeRef face;
    NodeRef missing;  // a text label: "need N stars", or what the video gives
    int cost = 0;     // 0: always affordable
    Ref<BoardManager> board;
    float sink = 0.08f;  // world units (pixels for a screen button)
    NodeRef caption;     // the button's text label
    std::string starsCaption, videoCaption;
    NodeRef videoMark;
    void awake() override;
    void update(float dt) override;
    bool affordable() const { return affordable_; }
    // The stars fall short and the button pays with a video now.
    bool offersVideo() const { return offersVideo_; }

  private:
    bool pressed_ = false;
    bool affordable_ = true;
    bool offersVideo_ = false;
    bool haveColor_ = false;
    Color base_;
    int shownMissing_ = -1;  // -2: the video line
};

// Clones `effect` at `at` (world) each time something worth celebrating happens: the node becoming
// active (the win popup), or the board's power rising (`watchPower`).
class Celebration : public BehaviourT<Celebration> {
  public:
    NodeRef effect;
    Vec3 at{0, 2, 5};
    Ref<BoardManager> board;
    bool watchPower = false;
    void update(float dt) override;

  private:
    void spawn();
    bool wasActive_ = false;
    int shownPower_ = -1000;
};

// Leaves a fading trail behind a node while it flies fast (a key or a star on its way to its counter).
class Trail : public BehaviourT<Trail> {
  public:
    Color color{1, 0.9f, 0.4f, 0.8f};
    float size = 0.16f;
    float minSpeed = 6.0f;  // units per second
    float every = 0.025f;   // seconds between two marks
    float life = 0.28f;
    bool screenSpace = false;
    void update(float dt) override;

  private:
    bool havePos_ = false;
    Vec3 last_{0, 0, 0};
    float since_ = 0;
};

// One mark of a trail: shrinks and fades over its life.
class TrailMark : public BehaviourT<TrailMark> {
  public:
    float life = 0.28f;
    void update(float dt) override;

  private:
    float t_ = 0;
    float alpha_ = -1;
};

}  // namespace mv

namespace mv {

// The game-over popup's line of what the game came to: turns played, stars and the best level.
class GameOverSummary : public BehaviourT<GameOverSummary> {
  public:
    Ref<BoardManager> board;
    NodeRef label;
    void onActivated() override;
    bool updatesEachFrame() const override { return false; }
};

// Keeps a popup of the screen layer clear of the runners that broke through (those blinking over the
// shooters they landed on), so that the player sees what ended the game: in the middle of the screen
// when that covers none of them, otherwise just above them, below them or beside them, whichever is
// nearest the middle, and always inside the screen. It places the popup itself, on every screen size.
class ClearOfCulprits : public BehaviourT<ClearOfCulprits> {
  public:
    Ref<BoardManager> board;
    Vec2 size{0, 0};      // the popup's size in layout pixels
    float margin = 16;    // layout pixels kept free round a runner and inside the screen's edges
    void onActivated() override { place(); }
    void update(float) override { place(); }
    void place();

  private:
    NodeRef dim_;  // the popup's backdrop
};

// Keeps the highest level the player has reached in the preferences store ("bestLevel") and shows it
// on a label ("Best level N") when one is given.
class BestLevel : public BehaviourT<BestLevel> {
  public:
    Ref<BoardManager> board;
    NodeRef label;
    void update(float dt) override;
    int best() const { return best_; }

  private:
    int best_ = -1;
};

}  // namespace mv
