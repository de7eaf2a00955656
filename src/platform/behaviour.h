#pragma once
// Behaviours: the game's classes that live on scene nodes. A behaviour has a creation hook (awake)
// and a frame update; it is copied field by field when its node is cloned.
#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/callback.h"
#include "platform/node.h"

namespace mv {

class Scene;
class Behaviour;

// The behaviour behind a pointer to it or to one of its interfaces (a class it also derives from).
template <class T>
const Behaviour* asBehaviour(const T* p) {
    if constexpr (std::is_base_of_v<Behaviour, T>)
        return static_cast<const Behaviour*>(p);
    else
        return dynamic_cast<const Behaviour*>(p);
}

// A weak handle to a behaviour, seen as T (the behaviour's own class, a base or an interface it
// implements): empty once its node is destroyed.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* b);  // NOLINT
    Ref(T& b) : Ref(&b) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& o) : node_(o.nodeRef()), ptr_(o.get()) {}  // NOLINT

    T* get() const { return node_.get() ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }
    Node* node() const { return node_.get(); }
    const NodeRef& nodeRef() const { return node_; }
    void reset() {
        node_.reset();
        ptr_ = nullptr;
    }

  private:
    NodeRef node_;
    T* ptr_ = nullptr;
};

// Old node -> new node of one clone operation; behaviours use it to point their references at the
// copy's own children instead of the template's.
class CloneMap {
  public:
    void add(const Node* from, Node* to) {
        pairs_.push_back({from, to});
        sorted_ = false;
    }
    Node* find(const Node* from) const {
        if (!sorted_) sort();
        auto it = std::lower_bound(pairs_.begin(), pairs_.end(), from,
                                   [](const Pair& p, const Node* n) { return std::less<>{}(p.from, n); });
        return it != pairs_.end() && it->from == from ? it->to : nullptr;
    }
    void remap(NodeRef& r) const {
        if (Node* n = find(r.get())) r = NodeRef(n);
    }
    template <class T>
    void remap(Ref<T>& r) const;
    void clear() {
        pairs_.clear();
        sorted_ = true;
    }

  private:
    struct Pair {
        const Node* from;
        Node* to;
    };
    void sort() const {
        std::sort(pairs_.begin(), pairs_.end(),
                  [](const Pair& a, const Pair& b) { return std::less<>{}(a.from, b.from); });
        sorted_ = true;
    }
    // A flat list, sorted on the first look-up: a copy is a few dozen nodes, and the scene reuses
    // the list's room from clone to clone.
    mutable std::vector<Pair> pairs_;
    mutable bool sorted_ = true;
};

class Behaviour {
  public:
    using Kind = Behaviour;
    virtual ~Behaviour() = default;
    // Behaviours are made with their nodes all through play: their memory is pooled too. The
    // destructor is virtual, so delete hands over the size of the object's own class.
    static void* operator new(std::size_t bytes) { return pool::allocate(bytes); }
    static void operator delete(void* p, std::size_t bytes) noexcept { pool::deallocate(p, bytes); }

    Node& node() const { return *node_; }
    Scene& scene() const { return node_->scene(); }
    bool enabled = true;

    // Creation hook: runs once, when the node is cloned, when the scene starts, or, for a node that
    // was inactive then, on its first active frame.
    virtual void awake() {}
    virtual void update(float dt) {}
    // A body touched this behaviour's node's collider, or this node's body touched `other`'s.
    virtual void onContact(Node& other) {}
    // Called on the copy after cloning, before awake.
    virtual void onCloned(const CloneMap& map) {}
    // The node became active in the hierarchy (or this behaviour joined an active node), and the
    // reverse: deactivated, or destroyed while active. They always come in pairs, so a behaviour can
    // keep itself in a scene-wide list of live ones instead of being searched for every frame.
    virtual void onActivated() {}
    virtual void onDeactivated() {}
    virtual std::unique_ptr<Behaviour> cloneBehaviour() const = 0;
    // Whether this behaviour is of the class named by `tag` (detail::kindTag), or of a subclass of it:
    // what dynamic_cast answers, for the classes made with BehaviourT.
    virtual bool isKind(const void* tag) const { return tag == &detail::kindTag<Behaviour>; }
    // False for a class that keeps the empty update: the frame has nothing to call for it once it
    // has awoken.
    virtual bool updatesEachFrame() const { return true; }

    // Runs `action` once after `seconds` of game time, unless this behaviour's node is destroyed or
    // deactivated first.
    void doSmthAfter(float seconds, Callback action);

    bool awoken() const { return awoken_; }

  protected:
    Behaviour() = default;
    Behaviour(const Behaviour& o) : enabled(o.enabled) {}
    Behaviour& operator=(const Behaviour&) = delete;

  private:
    friend class Node;
    friend class Scene;
    Node* node_ = nullptr;
    bool awoken_ = false;
    bool activated_ = false;  // onActivated ran and onDeactivated has not yet
    bool updates_ = true;     // updatesEachFrame(), asked once when attached
    uint64_t order_ = 0;      // creation order
};

// Gives a behaviour class its copy for cloning: class Foo : public BehaviourT<Foo> { ... };
template <class Derived, class Base = Behaviour>
class BehaviourT : public Base {
  public:
    using Kind = Derived;
    bool isKind(const void* tag) const override {
        return tag == &detail::kindTag<Derived> || Base::isKind(tag);
    }
    std::unique_ptr<Behaviour> cloneBehaviour() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    bool updatesEachFrame() const override {
        // Names Behaviour::update exactly when neither Derived nor a base between overrides it.
        return !std::is_same_v<decltype(&Derived::update), void (Behaviour::*)(float)>;
    }

  protected:
    using Base::Base;
};

template <class T>
Ref<T>::Ref(T* b) {
    if (const Behaviour* owner = b ? asBehaviour(b) : nullptr) {
        node_ = NodeRef(&owner->node());
        ptr_ = b;
    }
}

template <class T>
void CloneMap::remap(Ref<T>& r) const {
    T* old = r.get();
    if (!old) return;
    Node* to = find(r.node());
    if (!to) return;
    const auto& fromList = r.node()->behaviours();
    for (size_t i = 0; i < fromList.size(); ++i) {
        if (fromList[i].get() == asBehaviour(old) && i < to->behaviours().size()) {
            r = Ref<T>(dynamic_cast<T*>(to->behaviours()[i].get()));
            return;
        }
    }
}

}  // namespace mv
