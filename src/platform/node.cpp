#include "platform/node.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/active_list.h"
#include "platform/behaviour.h"
#include "platform/scene.h"

namespace mv {

Node::Node(Scene& scene, NodeName n, uint64_t id) : name(n), scene_(&scene), id_(id) {}

Node::~Node() {
    beingDestroyed_ = true;
    // Children go first, then this node's own parts.
    children_.clear();
    for (auto& b : behaviours_) deactivate(*b);
    for (auto& b : behaviours_) scene_->unregisterBehaviour(b.get());
    behaviours_.clear();
    if (collider_ || body_) scene_->physics_.remove(this);
    --scene_->liveNodes_;
}

void Node::attach(std::unique_ptr<Behaviour> b) {
    b->node_ = this;
    b->awoken_ = false;
    b->updates_ = b->updatesEachFrame();
    Behaviour* raw = b.get();
    behaviours_.push_back(std::move(b));
    scene_->registerBehaviour(raw);
    // A clone's behaviours hear of their activity once the whole copy stands (Scene::clone).
    if (activeInHierarchy_ && !scene_->cloning_) activate(*raw);
}

void Node::activate(Behaviour& b) {
    if (b.activated_) return;
    b.activated_ = true;
    b.node_->scene_->startUpdating(&b);
    b.onActivated();
}

void Node::deactivate(Behaviour& b) {
    if (!b.activated_) return;
    b.activated_ = false;
    b.node_->scene_->stopUpdating(&b);
    b.onDeactivated();
}

void Node::setParent(Node* newParent, bool keepWorld) {
    if (!newParent) newParent = &scene_->root();
    if (newParent == parent_ || newParent == this || newParent->isDescendantOf(*this)) return;
    const Vec3 worldPos = position();
    const Quat worldRot = rotation();
    NodePtr self = shared_from_this();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::find(sib.begin(), sib.end(), self));
    }
    parent_ = newParent;
    newParent->children_.push_back(self);
    ++scene_->hierarchyVersion_;
    markDirty();
    forgetScale();
    if (keepWorld) {
        setPosition(worldPos);
        setRotation(worldRot);
    }
    refreshActive(newParent->activeInHierarchy_);
}

size_t Node::siblingIndex() const {
    if (!parent_) return 0;
    const auto& sib = parent_->children_;
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == this) return i;
    return 0;
}

Node* Node::find(std::string_view path) const {
    const Node* cur = this;
    while (!path.empty() && cur) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        const Node* next = nullptr;
        for (const auto& c : cur->children_)
            if (c->name == part) {
                next = c.get();
                break;
            }
        cur = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<Node*>(cur == this ? nullptr : cur);
}

Node* Node::findDeep(std::string_view n) const {
    for (const auto& c : children_) {
        if (c->name == n) return c.get();
        if (Node* d = c->findDeep(n)) return d;
    }
    return nullptr;
}

bool Node::isDescendantOf(const Node& other) const {
    for (const Node* p = parent_; p; p = p->parent_)
        if (p == &other) return true;
    return false;
}

void Node::markDirty() const {
    // A dirty node's descendants are dirty already; one that knows its position alone still has to
    // forget it, while its descendants cannot have worked out theirs (that takes this node's matrix).
    if (dirty_ && !posValid_) return;
    dirty_ = true;
    posValid_ = false;
    ++worldStamp_;
    for (const auto& c : children_) c->markDirty();
}

void Node::forgetScale() const {
    // A node whose world scale is not known has no descendant that knows its own (working that out
    // takes this node's).
    if (!scaleKnown_) return;
    scaleKnown_ = false;
    for (const auto& c : children_) c->forgetScale();
}

void Node::setLocalPosition(Vec3 p) {
    localPos_ = p;
    dirty_ = false;  // force the walk: descendants may be clean
    markDirty();
}

void Node::setLocalEulerAngles(Vec3 e) {
    localEuler_ = e;
    localRot_ = quatFromEuler(e);
    dirty_ = false;
    markDirty();
}

void Node::setLocalScale(Vec3 s) {
    localScale_ = s;
    dirty_ = false;
    markDirty();
    forgetScale();
}

namespace {
bool isFinite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The first three columns are the unit ones (compared as numbers, so -0 counts as 0).
bool unitColumns(const Mat4& m) {
    return m[0][0] == 1.0f && m[0][1] == 0.0f && m[0][2] == 0.0f && m[0][3] == 0.0f && m[1][0] == 0.0f &&
           m[1][1] == 1.0f && m[1][2] == 0.0f && m[1][3] == 0.0f && m[2][0] == 0.0f && m[2][1] == 0.0f &&
           m[2][2] == 1.0f && m[2][3] == 0.0f;
}

bool unturned(const Quat& q) {
    return q.w == 1.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f;
}

// The last column of translate(p) for a finite p, to the bit: the sums that make it add +0 to each
// coordinate (which turns a -0 into +0).
Vec3 translationColumn(Vec3 p) {
    return {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
}

// parent * (a translation by t, whose column is `local`), when the parent only moves as well: the unit
// columns come out exact, and each coordinate of the last is its own plus the parent's (the other
// products are zeros, which leave a number that is not -0 as it is).
Vec3 movedBy(const Mat4& parent, Vec3 local) {
    return local + Vec3(parent[3]);
}
}  // namespace

void Node::refreshWorld() const {
    const bool finitePos = isFinite(localPos_);
    const bool unscaled = localScale_.x == 1.0f && localScale_.y == 1.0f && localScale_.z == 1.0f;
    if (unturned(localRot_) && finitePos && unscaled && (!parent_ || parent_->worldOnlyMoves())) {
        // Most nodes are only moved, and hang under a parent that is only moved too (the root's
        // matrix is the identity). Unturned and unscaled, translate * rotate * scale is the translation
        // matrix itself, to the bit, and so is the product with such a parent.
        const Vec3 column = translationColumn(localPos_);
        const Vec3 at = parent_ ? movedBy(parent_->world_, column) : column;
        world_ = Mat4(1.0f);
        world_[3] = Vec4(at, 1.0f);
        worldUnitColumns_ = true;
        worldOnlyMoves_ = isFinite(at);
        dirty_ = false;
        return;
    }
    refreshWorldInFull(finitePos, unscaled);
}

void Node::refreshWorldInFull(bool finitePos, bool unscaled) const {
    Mat4 local(1.0f);
    if (unturned(localRot_) && finitePos && unscaled) {
        local[3] = Vec4(translationColumn(localPos_), 1.0f);
    } else if (unturned(localRot_) && finitePos) {
        // Unturned: translate * identity is the translation matrix to the bit, so the turn is
        // left out of the product. (A position that is no finite number would spread NaN.)
        local = glm::translate(Mat4(1.0f), localPos_) * glm::scale(Mat4(1.0f), localScale_);
    } else {
        local = glm::translate(Mat4(1.0f), localPos_) * glm::mat4_cast(localRot_) *
                glm::scale(Mat4(1.0f), localScale_);
    }
    world_ = parent_ ? parent_->localToWorld() * local : local;
    worldUnitColumns_ = unitColumns(world_);
    worldOnlyMoves_ = worldUnitColumns_ && world_[3][3] == 1.0f && isFinite(Vec3(world_[3]));
    dirty_ = false;
}

Vec3 Node::transformPoint(Vec3 local) const {
    return Vec3(localToWorld() * Vec4(local, 1.0f));
}

Vec3 Node::dirtyPosition() const {
    if (!posValid_ && parent_ && isFinite(localPos_) && parent_->worldOnlyMoves()) {
        // The last column of the matrix below, for a parent that is only moved (see refreshWorld).
        worldPos_ = movedBy(parent_->world_, translationColumn(localPos_));
        posValid_ = true;
    }
    if (!posValid_) {
        // Only the last column of localToWorld(), with the very same operations in the same order, so
        // that the result is the same to the bit: the translation column of translate * rotate * scale
        // (rotation and scale leave it alone), then the parent's matrix times it.
        const Mat4 t = glm::translate(Mat4(1.0f), localPos_);
        const Vec4 r3(0.0f, 0.0f, 0.0f, 1.0f);  // the last column of a rotation matrix
        const Vec4 local = t[0] * r3[0] + t[1] * r3[1] + t[2] * r3[2] + t[3] * r3[3];
        if (parent_) {
            const Mat4& p = parent_->localToWorld();
            worldPos_ = Vec3(p[0] * local[0] + p[1] * local[1] + p[2] * local[2] + p[3] * local[3]);
        } else {
            worldPos_ = Vec3(local);
        }
        posValid_ = true;
    }
    return worldPos_;
}

void Node::setPosition(Vec3 world) {
    if (!parent_) {
        setLocalPosition(world);
        return;
    }
    const Mat4& pw = parent_->localToWorld();
    // Most parents are only moved, never turned or scaled: skip the inverse for them.
    if (parent_->worldUnitColumns_) {
        setLocalPosition(world - Vec3(pw[3]));
        return;
    }
    const Mat4 inv = glm::inverse(pw);
    setLocalPosition(Vec3(inv * Vec4(world, 1.0f)));
}

Quat Node::rotation() const {
    return parent_ ? parent_->rotation() * localRot_ : localRot_;
}

namespace {
bool isIdentity(const Quat& q) {
    return std::abs(std::abs(q.w) - 1.0f) < 1e-6f;
}
}  // namespace

Vec3 Node::eulerAngles() const {
    if (!parent_ || isIdentity(parent_->rotation())) return localEuler_;
    return eulerFromQuat(rotation());
}

void Node::setEulerAngles(Vec3 worldDegrees) {
    if (!parent_ || isIdentity(parent_->rotation())) {
        setLocalEulerAngles(worldDegrees);
        return;
    }
    setRotation(quatFromEuler(worldDegrees));
}

void Node::setRotation(const Quat& world) {
    const Quat local = parent_ ? glm::inverse(parent_->rotation()) * world : world;
    localRot_ = glm::normalize(local);
    localEuler_ = eulerFromQuat(localRot_);
    dirty_ = false;
    markDirty();
}

void Node::rotate(Vec3 degrees) {
    localRot_ = glm::normalize(localRot_ * quatFromEuler(degrees));
    localEuler_ = eulerFromQuat(localRot_);
    dirty_ = false;
    markDirty();
}

Vec3 Node::refreshScale() const {
    worldScale_ = parent_ ? parent_->lossyScale() * localScale_ : localScale_;
    scaleKnown_ = true;
    return worldScale_;
}

void Node::setActive(bool active) {
    activeSelf_ = active;
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void Node::refreshActive(bool parentActive) {
    const bool now = parentActive && activeSelf_;
    if (now == activeInHierarchy_) return;
    if (activeInHierarchy_) ++deactivations_;
    activeInHierarchy_ = now;
    // By index: a hook may add behaviours or children; those heard of their own activity already.
    for (size_t i = 0; i < behaviours_.size(); ++i) {
        Behaviour& b = *behaviours_[i];
        if (now)
            activate(b);
        else
            deactivate(b);
    }
    for (size_t i = 0; i < children_.size(); ++i) {
        Node* c = children_[i].get();
        c->refreshActive(now);
    }
}

namespace detail {

bool treeOrderBefore(const Node& a, const Node& b) {
    auto depth = [](const Node* n) {
        int d = 0;
        for (; n->parent(); n = n->parent()) ++d;
        return d;
    };
    const Node* x = &a;
    const Node* y = &b;
    int dx = depth(x);
    int dy = depth(y);
    // An ancestor comes before its descendants.
    while (dx > dy) {
        x = x->parent();
        --dx;
        if (x == y) return false;
    }
    while (dy > dx) {
        y = y->parent();
        --dy;
        if (y == x) return true;
    }
    if (x == y) return false;
    while (x->parent() != y->parent()) {
        x = x->parent();
        y = y->parent();
    }
    if (!x->parent()) return x < y;  // separate trees: any fixed order
    return x->siblingIndex() < y->siblingIndex();
}

size_t behaviourIndex(const Behaviour& b) {
    const auto& list = b.node().behaviours();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == &b) return i;
    return list.size();
}

}  // namespace detail

BoxCollider& Node::addCollider(BoxCollider c) {
    const bool known = collider_ || body_;
    collider_ = c;
    if (!known) scene_->physics_.add(this);
    return *collider_;
}

RigidBody& Node::addBody(RigidBody b) {
    const bool known = collider_ || body_;
    body_ = b;
    if (!known) scene_->physics_.add(this);
    return *body_;
}

}  // namespace mv
