#pragma once
// The scene: the node tree, game time, the random generator, the main camera, physics, input and the
// frame loop. Everything runs on one thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/active_list.h"
#include "platform/behaviour.h"
#include "platform/build_info.h"
#include "platform/callback.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/node.h"
#include "platform/physics.h"
#include "platform/random.h"
#include "platform/sound.h"

namespace mv {

class Preferences;

class Scene {
  public:
    explicit Scene(uint64_t seed = 1);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Node& root() { return *root_; }
    const Node& root() const { return *root_; }
    // A new active node under `parent` (nullptr: the root).
    Node& createNode(NodeName name, Node* parent = nullptr);
    // Copies `original` with its whole subtree, behaviours (field values copied) and parts. The copy is
    // named after the original with "(Clone)" appended, keeps the original's local transform and active
    // flag, goes under `parent` (nullptr: the root), and its behaviours' creation hooks run at once.
    Node& clone(const Node& original, Node* parent = nullptr);
    // Destroys the node and its subtree at the end of the frame, or `delaySeconds` of game time later.
    void destroy(Node& node, float delaySeconds = 0.0f);
    // Destroys every child of `node` at the end of the frame.
    void destroyChildren(Node& node);
    Node* find(std::string_view path) const { return root_->find(path); }

    // Runs the creation hooks of every behaviour on an active node that has not run its own yet.
    void start();
    // One frame, always in this order:
    //   1. take the input snapshot;
    //   2. update the behaviours, in creation order, that are enabled and active in the hierarchy
    //      (a behaviour that has not awoken yet awakes first; behaviours created during this step
    //      start updating in the next frame);
    //   3. run the delayed actions that are due, earliest first;
    //   4. step physics: move the bodies and report contacts;
    //   5. carry out the destroys that are due, children first;
    //   6. hand the frame's time to the sound, which plays what the frame started.
    void frame(float dt, const InputSnapshot& input);
    void frame(float dt);

    double time() const { return time_; }  // game time: the sum of frame deltas
    float deltaTime() const { return deltaTime_; }
    // Game time runs at this rate; 0 holds the game (as a phone does while a full-screen
    // advertisement plays) while what needs real time reads the unscaled clock.
    float timeScale = 1.0f;
    double unscaledTime() const { return unscaledTime_; }
    float unscaledDeltaTime() const { return unscaledDeltaTime_; }
    uint64_t frameCount() const { return frameCount_; }
    const InputSnapshot& input() const { return input_; }

    Random& random() { return random_; }
    Camera& camera() { return camera_; }
    const Camera& camera() const { return camera_; }
    // Whether some node waits to be destroyed at the end of this frame.
    bool anyDestroyPending() const { return pendingDestroys_ != 0; }
    Physics& physics() { return physics_; }
    const Physics& physics() const { return physics_; }

    // Platform settings the game asks for or switches.
    int targetFrameRate = 60;
    bool cameraShakeEnabled = true;  // the effects' global camera-shake switch
    // Idle animations (a waiting shooter's bob) come to rest at the end of their swing and wait there
    // while this is set: the platform sets it while nobody touches a screen on which nothing else
    // moves, so that the picture stands still.
    bool holdIdleAnimations = false;
    Preferences* preferences = nullptr;
    // Where the game's sounds go; none: the game is silent. The sink outlives the scene.
    SoundSink* sound = nullptr;
    void playSound(SoundId id, double value = 0) {
        if (sound) sound->play(id, value);
    }
    std::string dataDir;  // where the services keep their files; empty: nothing is kept on disk
    std::string appVersion = buildVersion();
    // Called by the platform layer when the app is paused and resumed.
    std::vector<SmallFunction<void(bool paused)>> pauseListeners;

    // Scheduling used by Behaviour::doSmthAfter.
    void schedule(Behaviour& owner, float seconds, Callback action);
    size_t pendingActionCount() const { return actions_.size(); }
    size_t behaviourCount() const;
    size_t nodeCount() const { return liveNodes_; }

    // The live behaviours of one kind that keep themselves listed (see ActiveList).
    template <class T>
    ActiveList<T>& activeList() {
        static const size_t slot = nextActiveListSlot();
        if (slot >= activeLists_.size()) activeLists_.resize(slot + 1);
        auto& holder = activeLists_[slot];
        if (!holder) holder = std::make_unique<ListHolder<T>>();
        return static_cast<ListHolder<T>&>(*holder).list;
    }
    // Grows whenever a node changes its parent, the one change that reorders existing nodes.
    uint64_t hierarchyVersion() const { return hierarchyVersion_; }

  private:
    friend class Node;
    static constexpr size_t NODE_ROOM = 1024;
    struct ListHolderBase {
        virtual ~ListHolderBase() = default;
    };
    template <class T>
    struct ListHolder : ListHolderBase {
        ActiveList<T> list;
    };
    static size_t nextActiveListSlot();

    void registerBehaviour(Behaviour* b);
    void unregisterBehaviour(Behaviour* b);
    // The frame's update list follows the behaviours' activity (Node::activate / deactivate).
    void startUpdating(Behaviour* b);
    void stopUpdating(Behaviour* b);
    // Where `b` stands in updating_, or would stand.
    std::vector<Behaviour*>::iterator updatingPlaceOf(const Behaviour* b);
    void updateBehaviours(float dt);
    NodePtr makeNode(NodeName name);
    NodePtr cloneTree(const Node& original, CloneMap& map, std::vector<Behaviour*>& created);
    void awake(Behaviour* b);
    void runDueActions();
    void runDueDestroys();

    struct Action {
        double due;
        uint64_t seq;
        NodeRef owner;
        uint32_t ownerDeactivations;
        Callback fn;
    };
    struct PendingDestroy {
        double due;
        uint64_t seq;  // registration order: due destroys run in it
        NodeRef node;
    };
    static bool laterDestroy(const PendingDestroy& a, const PendingDestroy& b) {
        return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }

    NodePtr root_;
    double time_ = 0;
    float deltaTime_ = 0;
    double unscaledTime_ = 0;
    float unscaledDeltaTime_ = 0;
    uint64_t frameCount_ = 0;
    uint64_t nextId_ = 1;
    uint64_t nextOrder_ = 1;
    uint64_t nextSeq_ = 1;
    size_t liveNodes_ = 0;
    InputSnapshot input_;
    Random random_;
    Camera camera_;
    Physics physics_;
    std::vector<Behaviour*> behaviours_;  // creation order; nullptr where one was destroyed
    size_t deadBehaviours_ = 0;
    // The behaviours whose node is active in the hierarchy, in creation order: the frame walks only
    // these. Templates, parked runners and hidden popups hold most behaviours, and visiting each of
    // them every frame only to skip it cost more than the updates that do run.
    std::vector<Behaviour*> updating_;
    uint64_t updatingVersion_ = 0;  // grows with every change to updating_
    std::vector<Action> actions_;
    std::vector<Action> dueActions_;
    // A min-heap on (due, seq), so a frame touches only what falls due instead of every pending one.
    std::vector<PendingDestroy> destroys_;
    std::vector<PendingDestroy> dueDestroys_;
    uint64_t destroySeq_ = 0;
    // Nodes marked destroyPending that are not destroyed yet (they all go at the end of the frame):
    // while there are none, no node needs its ancestors searched for one.
    size_t pendingDestroys_ = 0;
    bool tearingDown_ = false;
    struct CloneScratch {
        CloneMap map;
        std::vector<Behaviour*> created;
    };
    std::vector<std::unique_ptr<CloneScratch>> cloneScratch_;  // one per clone in progress
    size_t cloneDepth_ = 0;
    bool cloning_ = false;  // a copy is being built: its behaviours hear of their activity at the end
    uint64_t hierarchyVersion_ = 0;
    std::vector<std::unique_ptr<ListHolderBase>> activeLists_;
};

}  // namespace mv
