#include "platform/scene.h"

#include <algorithm>
#include <cassert>

namespace mv {

void Behaviour::doSmthAfter(float seconds, Callback action) {
    scene().schedule(*this, seconds, std::move(action));
}

namespace {

// An allocator that only notes how many bytes it was asked for: it measures the control block a
// node's shared_ptr gets, whose type the standard library keeps to itself.
template <class T>
struct SizeProbe {
    using value_type = T;
    std::size_t* seen;
    explicit SizeProbe(std::size_t* s) : seen(s) {}
    template <class U>
    SizeProbe(const SizeProbe<U>& o) noexcept : seen(o.seen) {}  // NOLINT: rebinding is implicit
    T* allocate(std::size_t n) {
        *seen = n * sizeof(T);
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p); }
    template <class U>
    bool operator==(const SizeProbe<U>&) const noexcept {
        return true;
    }
};

std::size_t nodeControlBlockBytes() {
    static const std::size_t bytes = [] {
        std::size_t seen = 0;
        NodePtr probe(static_cast<Node*>(nullptr), std::default_delete<Node>(), SizeProbe<Node>(&seen));
        return seen;
    }();
    return bytes;
}

}  // namespace

Scene::Scene(uint64_t seed) : random_(seed) {
    // Room in the block pool for the nodes of a busy board (a volley, its sparks, the trail marks),
    // made now instead of in the frame of the busiest moment yet.
    pool::reserve(sizeof(Node), NODE_ROOM);
    pool::reserve(nodeControlBlockBytes(), NODE_ROOM);
    root_ = makeNode("Root");
}

Scene::~Scene() {
    tearingDown_ = true;
    updating_.clear();
    actions_.clear();
    destroys_.clear();
    root_.reset();
}

NodePtr Scene::makeNode(NodeName name) {
    ++liveNodes_;
    // The constructor is private so that every node belongs to a scene.
    // The shared_ptr's control block is pooled like the node itself.
    return NodePtr(new Node(*this, name, nextId_++), std::default_delete<Node>(),
                   pool::Allocator<Node>());
}

Node& Scene::createNode(NodeName name, Node* parent) {
    NodePtr n = makeNode(name);
    Node* p = parent ? parent : root_.get();
    n->parent_ = p;
    p->children_.push_back(n);
    n->activeInHierarchy_ = p->activeInHierarchy_;
    return *n;
}

NodePtr Scene::cloneTree(const Node& original, CloneMap& map, std::vector<Behaviour*>& created) {
    NodePtr n = makeNode(original.name);
    n->localPos_ = original.localPos_;
    n->localEuler_ = original.localEuler_;
    n->localRot_ = original.localRot_;
    n->localScale_ = original.localScale_;
    n->activeSelf_ = original.activeSelf_;
    n->render = original.render;
    if (original.collider_) n->addCollider(*original.collider_);
    if (original.body_) n->addBody(*original.body_);
    for (const auto& b : original.behaviours_) {
        auto copy = b->cloneBehaviour();
        created.push_back(copy.get());
        n->attach(std::move(copy));
    }
    map.add(&original, n.get());
    for (const auto& c : original.children_) {
        NodePtr cc = cloneTree(*c, map, created);
        cc->parent_ = n.get();
        n->children_.push_back(cc);
    }
    return n;
}

size_t Scene::nextActiveListSlot() {
    static size_t next = 0;
    return next++;
}

Node& Scene::clone(const Node& original, Node* parent) {
    // The map and list of one clone keep their room for the next; a clone made from a creation hook
    // of this one takes the next pair.
    if (cloneDepth_ == cloneScratch_.size()) cloneScratch_.push_back(std::make_unique<CloneScratch>());
    CloneScratch& scratch = *cloneScratch_[cloneDepth_];
    ++cloneDepth_;
    struct Leave {
        size_t& depth;
        ~Leave() { --depth; }
    } leave{cloneDepth_};
    CloneMap& map = scratch.map;
    std::vector<Behaviour*>& created = scratch.created;
    map.clear();
    created.clear();
    const bool wasCloning = cloning_;
    cloning_ = true;
    NodePtr n = cloneTree(original, map, created);
    cloning_ = wasCloning;
    n->name = original.name.cloned();
    Node* p = parent ? parent : root_.get();
    n->parent_ = p;
    p->children_.push_back(n);
    n->activeInHierarchy_ = true;  // refreshActive below walks from a known state
    struct Fix {
        static void set(Node& node, bool parentActive) {
            node.activeInHierarchy_ = parentActive && node.activeSelf_;
            for (auto& c : node.children_) set(*c, node.activeInHierarchy_);
        }
    };
    Fix::set(*n, p->activeInHierarchy_);
    for (Behaviour* b : created)
        if (b->node_->activeInHierarchy_) Node::activate(*b);
    for (Behaviour* b : created) b->onCloned(map);
    for (Behaviour* b : created) awake(b);
    return *n;
}

void Scene::destroy(Node& node, float delaySeconds) {
    if (&node == root_.get()) return;
    if (delaySeconds <= 0.0f && !node.destroyPending_) {
        node.destroyPending_ = true;
        ++pendingDestroys_;
    }
    destroys_.push_back({time_ + std::max(0.0f, delaySeconds), destroySeq_++, NodeRef(&node)});
    std::push_heap(destroys_.begin(), destroys_.end(), laterDestroy);
}

void Scene::destroyChildren(Node& node) {
    for (const auto& c : node.children_) destroy(*c);
}

void Scene::registerBehaviour(Behaviour* b) {
    b->order_ = behaviours_.size();
    behaviours_.push_back(b);
}

void Scene::unregisterBehaviour(Behaviour* b) {
    if (b->order_ < behaviours_.size() && behaviours_[b->order_] == b) {
        behaviours_[b->order_] = nullptr;
        ++deadBehaviours_;
    }
}

std::vector<Behaviour*>::iterator Scene::updatingPlaceOf(const Behaviour* b) {
    // The list is in creation order.
    return std::lower_bound(updating_.begin(), updating_.end(), b->order_,
                            [](const Behaviour* x, uint64_t order) { return x->order_ < order; });
}

void Scene::startUpdating(Behaviour* b) {
    if (tearingDown_ || (!b->updates_ && b->awoken_)) return;
    ++updatingVersion_;
    // Mostly a new behaviour, which is the newest of all.
    if (updating_.empty() || updating_.back()->order_ < b->order_) {
        updating_.push_back(b);
        return;
    }
    const auto at = updatingPlaceOf(b);
    if (at != updating_.end() && *at == b) return;
    updating_.insert(at, b);
}

void Scene::stopUpdating(Behaviour* b) {
    if (tearingDown_) return;
    const auto at = updatingPlaceOf(b);
    if (at == updating_.end() || *at != b) return;
    ++updatingVersion_;
    updating_.erase(at);
}

void Scene::updateBehaviours(float dt) {
    // Behaviours created during this pass (their order is at least `limit`) start in the next frame.
    // An update may (de)activate others, which changes the list under the walk: it then goes on after
    // the last one visited, so that each behaviour is seen exactly as a walk over all of them in
    // creation order would see it.
    const uint64_t limit = behaviours_.size();
    size_t i = 0;
    while (i < updating_.size()) {
        Behaviour* b = updating_[i];
        const uint64_t at = b->order_;
        if (at >= limit) break;
        const uint64_t version = updatingVersion_;
        // A listed behaviour is an activated one, and a behaviour is activated exactly while its
        // node is active in the hierarchy: the flag on the behaviour spares a visit to the node.
        assert(b->activated_ == b->node_->activeInHierarchy_);
        if (b->enabled && b->activated_) {
            if (!b->awoken_) awake(b);
            if (b->updates_) b->update(dt);
        }
        // One without an update stays listed only until it has awoken.
        if (!b->updates_ && b->awoken_ && version == updatingVersion_) stopUpdating(b);
        if (version == updatingVersion_) {
            ++i;
            continue;
        }
        i = static_cast<size_t>(
            std::upper_bound(updating_.begin(), updating_.end(), at,
                             [](uint64_t order, const Behaviour* x) { return order < x->order_; }) -
            updating_.begin());
    }
}

size_t Scene::behaviourCount() const {
    return behaviours_.size() - deadBehaviours_;
}

void Scene::awake(Behaviour* b) {
    if (b->awoken_) return;
    b->awoken_ = true;
    b->awake();
}

void Scene::start() {
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = behaviours_[i];
        if (b && b->node_->activeInHierarchy_) awake(b);
    }
}

void Scene::schedule(Behaviour& owner, float seconds, Callback action) {
    Node& n = owner.node();
    actions_.push_back(
        {time_ + static_cast<double>(seconds), nextSeq_++, NodeRef(&n), n.deactivations_, std::move(action)});
}

void Scene::frame(float dt) {
    static const InputSnapshot none;
    frame(dt, none);
}

void Scene::frame(float rawDt, const InputSnapshot& input) {
    const float dt = rawDt * std::max(0.0f, timeScale);
    // 1. Input snapshot.
    input_ = input;
    unscaledDeltaTime_ = rawDt;
    unscaledTime_ += rawDt;
    deltaTime_ = dt;
    time_ += dt;
    ++frameCount_;

    // 2. Behaviours, in creation order.
    updateBehaviours(dt);

    // 3. Delayed actions.
    runDueActions();

    // 4. Physics.
    physics_.step(dt);

    // 5. Destroys.
    runDueDestroys();

    // 6. Sound.
    if (sound) sound->frameEnded(dt, rawDt);
}

void Scene::runDueActions() {
    // Float delays summed from frame deltas land a hair short of their target; allow for it.
    constexpr double kSlack = 1e-6;
    const double now = time_ + kSlack;
    dueActions_.clear();
    // Split by hand, keeping both sides in order: std::stable_partition takes a buffer every call.
    size_t kept = 0;
    for (size_t i = 0; i < actions_.size(); ++i) {
        if (actions_[i].due > now) {
            if (kept != i) actions_[kept] = std::move(actions_[i]);
            ++kept;
        } else {
            dueActions_.push_back(std::move(actions_[i]));
        }
    }
    actions_.erase(actions_.begin() + static_cast<std::ptrdiff_t>(kept), actions_.end());
    std::sort(dueActions_.begin(), dueActions_.end(), [](const Action& a, const Action& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    for (auto& a : dueActions_) {
        Node* owner = a.owner.get();
        if (!owner || !owner->activeInHierarchy_ || owner->deactivations_ != a.ownerDeactivations) continue;
        a.fn();
    }
    dueActions_.clear();
}

void Scene::runDueDestroys() {
    if (!destroys_.empty()) {
        const double now = time_ + 1e-6;
        std::vector<PendingDestroy>& due = dueDestroys_;
        due.clear();
        while (!destroys_.empty() && destroys_.front().due <= now) {
            std::pop_heap(destroys_.begin(), destroys_.end(), laterDestroy);
            due.push_back(std::move(destroys_.back()));
            destroys_.pop_back();
        }
        std::sort(due.begin(), due.end(),
                  [](const PendingDestroy& a, const PendingDestroy& b) { return a.seq < b.seq; });
        // Every node marked so far is in `due`; what the destructions below mark waits for the next
        // frame, and is counted again.
        pendingDestroys_ = 0;
        for (auto& d : due) {
            Node* node = d.node.get();
            if (!node) continue;
            if (!node->parent_) {  // not in the scene: it stays as it is
                if (node->destroyPending_) ++pendingDestroys_;
                continue;
            }
            node->destroyPending_ = true;
            // Searched from the end: what dies is mostly what was made last (a volley's bullets, a
            // burst's sparks), at the back of a long list of siblings, and the erase moves less too.
            auto& sib = node->parent_->children_;
            auto rit =
                std::find_if(sib.rbegin(), sib.rend(), [node](const NodePtr& p) { return p.get() == node; });
            if (rit != sib.rend()) {
                auto it = std::next(rit).base();
                NodePtr keep = std::move(*it);
                sib.erase(it);
                keep.reset();  // the subtree goes here, children first
            }
        }
    }
    if (deadBehaviours_ > 64 && deadBehaviours_ * 2 > behaviours_.size()) {
        size_t w = 0;
        for (size_t r = 0; r < behaviours_.size(); ++r) {
            if (!behaviours_[r]) continue;
            behaviours_[r]->order_ = w;
            behaviours_[w++] = behaviours_[r];
        }
        behaviours_.resize(w);
        deadBehaviours_ = 0;
    }
}

}  // namespace mv
