#pragma once
// Our own small physics: axis-aligned box colliders, ray casts, bodies moving at a velocity (with an
// optional gravity), ignored collider pairs and contact callbacks. Every contact is a trigger: bodies
// are never stopped, they report the first touch of each collider (swept, so nothing tunnels).
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/math.h"

namespace mv {

class Node;

struct BoxCollider {
    Vec3 center{0, 0, 0};  // local offset
    Vec3 size{1, 1, 1};    // local size, scaled by the node's world scale
    bool enabled = true;
};

struct RigidBody {
    Vec3 velocity{0, 0, 0};
    bool useGravity = false;
};

struct RayHit {
    Node* node = nullptr;  // the node carrying the collider that was hit
    float distance = 0;
    Vec3 point{0, 0, 0};
};

struct Aabb {
    Vec3 min{0, 0, 0};
    Vec3 max{0, 0, 0};
};

class Physics {
public:
    Vec3 gravity{0, -9.81f, 0};

    // The first enabled collider of an active node hit by the ray; direction need not be normalised.
    std::optional<RayHit> raycast(Vec3 origin, Vec3 direction,
                                  float maxDistance = std::numeric_limits<float>::infinity()) const;
    // Contacts between the colliders of these two nodes are (no longer) reported.
    void ignoreCollision(const Node& a, const Node& b, bool ignore = true);
    bool isIgnored(const Node& a, const Node& b) const;

    // Moves every body of an active node by its velocity over dt and reports contacts to the
    // behaviours of both nodes (Behaviour::onContact), earliest first along each body's sweep.
    // A body whose node is destroyed or deactivated by a callback reports nothing more.
    void step(float dt);

    static Aabb worldBounds(const Node& n);

    // Kept by Node: every node with a collider or a body is registered here.
    void add(Node* n);
    void remove(Node* n);
    size_t registeredCount() const { return nodes_.size(); }
    size_t ignoredPairCount() const;

private:
    struct Entry {
        Node* node;
        std::vector<uint64_t> ignored;  // ids of nodes whose contacts with this one are ignored
    };
    std::vector<Entry> nodes_;                   // registration order
    std::unordered_map<uint64_t, size_t> index_;  // node id -> position in nodes_
    std::vector<uint64_t> touching_;              // pair keys touching after the last step, sorted
    std::vector<uint64_t> touchingNext_;
    struct Candidate {
        float t;
        size_t other;
    };
    std::vector<Candidate> candidates_;
    std::vector<Aabb> bounds_;
};

}  // namespace mv
