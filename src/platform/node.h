#pragma once
// The scene graph: nodes with a name, a parent, ordered children, a local transform, an active flag,
// behaviours, render data and optional physics parts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/block_pool.h"
#include "platform/math.h"
#include "platform/node_name.h"
#include "platform/physics.h"
#include "platform/render_data.h"

namespace mv {

class Scene;
class Behaviour;
class Node;
using NodePtr = std::shared_ptr<Node>;

namespace detail {
// One per behaviour class: its address names the class.
template <class T>
inline constexpr char kindTag = 0;
}  // namespace detail

class Node : public std::enable_shared_from_this<Node> {
  public:
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Nodes come and go all through play (bullets, sparks, trail marks): their memory is pooled.
    static void* operator new(std::size_t bytes) { return pool::allocate(bytes); }
    static void operator delete(void* p, std::size_t bytes) noexcept { pool::deallocate(p, bytes); }

    NodeName name;
    RenderData render;

    Scene& scene() const { return *scene_; }
    uint64_t id() const { return id_; }

    // Hierarchy.
    Node* parent() const { return parent_; }
    size_t childCount() const { return children_.size(); }
    Node* child(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }
    const PooledVector<NodePtr>& children() const { return children_; }
    // Re-parents this node (nullptr: the scene root). keepWorld keeps the world position and rotation.
    void setParent(Node* newParent, bool keepWorld = true);
    size_t siblingIndex() const;
    // A direct child by name, or a path of names separated by '/' ("Base/StartSlot").
    Node* find(std::string_view path) const;
    // Any descendant by name, depth first.
    Node* findDeep(std::string_view name) const;
    bool isDescendantOf(const Node& other) const;

    // Transform. Rotations are Euler angles in degrees (z, then x, then y).
    Vec3 localPosition() const { return localPos_; }
    Vec3 localEulerAngles() const { return localEuler_; }
    Vec3 localScale() const { return localScale_; }
    void setLocalPosition(Vec3 p);
    void setLocalEulerAngles(Vec3 e);
    void setLocalScale(Vec3 s);

    Vec3 position() const { return dirty_ ? dirtyPosition() : Vec3(world_[3]); }  // world
    void setPosition(Vec3 world);
    Quat rotation() const;  // world
    Vec3 eulerAngles() const;
    void setEulerAngles(Vec3 worldDegrees);
    void setRotation(const Quat& world);
    // Turns the node by the given angles relative to its own orientation.
    void rotate(Vec3 degrees);
    Vec3 lossyScale() const { return scaleKnown_ ? worldScale_ : refreshScale(); }
    const Mat4& localToWorld() const {
        if (dirty_) refreshWorld();
        return world_;
    }
    Vec3 transformPoint(Vec3 local) const;

    // Activity.
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void setActive(bool active);
    // Grows every time the node stops being active in the hierarchy; delayed actions compare it.
    uint32_t deactivationCount() const { return deactivations_; }
    bool destroyPending() const { return destroyPending_; }
    // True from the start of this node's destruction: a behaviour hearing onDeactivated then must not
    // build new nodes (its own and its parents' child lists are being taken apart).
    bool beingDestroyed() const { return beingDestroyed_; }

    // Behaviours.
    template <class T, class... Args>
    T& add(Args&&... args) {
        auto b = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *b;
        attach(std::move(b));
        return ref;
    }
    // The first behaviour that is a T (of its class or of a subclass).
    template <class T>
    T* get() const {
        for (const auto& b : behaviours_) {
            if constexpr (std::is_base_of_v<Behaviour, T>) {
                // A behaviour class knows its own kind and its bases' (BehaviourT): a few compares
                // instead of dynamic_cast, which is slow, and several times so in WebAssembly.
                if (isKind<T>(*b)) return static_cast<T*>(b.get());
            } else if (auto* t = dynamic_cast<T*>(b.get())) {  // an interface
                return t;
            }
        }
        return nullptr;
    }
    template <class T>
    T* getInChildren() const {
        if (auto* t = get<T>()) return t;
        for (const auto& c : children_)
            if (auto* t = c->getInChildren<T>()) return t;
        return nullptr;
    }
    const PooledVector<std::unique_ptr<Behaviour>>& behaviours() const { return behaviours_; }
    // Whether the behaviour is a T.
    template <class T, class B>
    static bool isKind(const B& b) {
        static_assert(std::is_same_v<typename T::Kind, T>, "a behaviour class is made with BehaviourT<itself>");
        return b.isKind(&detail::kindTag<T>);
    }

    // Physics parts; adding registers the node with the scene's physics.
    BoxCollider& addCollider(BoxCollider c = {});
    RigidBody& addBody(RigidBody b = {});
    BoxCollider* collider() { return collider_ ? &*collider_ : nullptr; }
    const BoxCollider* collider() const { return collider_ ? &*collider_ : nullptr; }
    RigidBody* body() { return body_ ? &*body_ : nullptr; }
    const RigidBody* body() const { return body_ ? &*body_ : nullptr; }

  private:
    friend class Scene;
    friend class Physics;
    Node(Scene& scene, NodeName name, uint64_t id);
    void attach(std::unique_ptr<Behaviour> b);
    static void activate(Behaviour& b);
    static void deactivate(Behaviour& b);
    void markDirty() const;
    void forgetScale() const;
    void refreshWorld() const;
    [[gnu::noinline]] void refreshWorldInFull(bool finitePos, bool unscaled) const;
    Vec3 dirtyPosition() const;
    Vec3 refreshScale() const;
    bool worldOnlyMoves() const {
        if (dirty_) refreshWorld();
        return worldOnlyMoves_;
    }
    void refreshActive(bool parentActive);

    Scene* scene_;
    uint64_t id_;
    Node* parent_ = nullptr;
    PooledVector<NodePtr> children_;
    PooledVector<std::unique_ptr<Behaviour>> behaviours_;

    Vec3 localPos_{0, 0, 0};
    Vec3 localEuler_{0, 0, 0};
    Vec3 localScale_{1, 1, 1};
    Quat localRot_{1, 0, 0, 0};
    mutable Mat4 world_{1.0f};
    mutable uint32_t worldStamp_ = 0;  // grows each time the world transform may have changed
    mutable bool dirty_ = true;
    // Whether world_ (once clean) has the unit columns, and whether it is besides a finite
    // translation: its children take the short way to their own matrix and place.
    mutable bool worldUnitColumns_ = false;
    mutable bool worldOnlyMoves_ = false;
    // While dirty_: worldPos_ holds the world position, worked out alone (most readers of a moving
    // node want only that).
    mutable bool posValid_ = false;
    mutable Vec3 worldPos_{0, 0, 0};
    // The world scale (the product of the local scales, whatever the turns), known until a scale
    // above or here changes or the node moves to another parent; a node's is known only while its
    // parent's is.
    mutable bool scaleKnown_ = false;
    mutable Vec3 worldScale_{1, 1, 1};

    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyPending_ = false;
    bool beingDestroyed_ = false;
    uint32_t deactivations_ = 0;

    std::optional<BoxCollider> collider_;
    std::optional<RigidBody> body_;
    static constexpr size_t NO_SLOT = ~size_t{0};
    size_t physicsSlot_ = NO_SLOT;  // this node's entry in the scene's physics, kept by Physics
};

// A weak handle to a node: reads as empty everywhere once the node is destroyed.
class NodeRef {
  public:
    NodeRef() = default;
    NodeRef(std::nullptr_t) {}
    NodeRef(Node* n) {  // NOLINT: handles are made from nodes everywhere
        if (n) {
            weak_ = n->weak_from_this();
            raw_ = n;
        }
    }
    NodeRef(Node& n) : NodeRef(&n) {}

    Node* get() const { return weak_.expired() ? nullptr : raw_; }
    Node* operator->() const { return get(); }
    Node& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const NodeRef& o) const { return get() == o.get(); }
    bool operator==(const Node* n) const { return get() == n; }
    void reset() {
        weak_.reset();
        raw_ = nullptr;
    }

  private:
    std::weak_ptr<Node> weak_;
    Node* raw_ = nullptr;
};

}  // namespace mv
