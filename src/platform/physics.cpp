#include "platform/physics.h"

#include "platform/node.h"

// Placeholder until the physics step lands.
namespace mv {
std::optional<RayHit> Physics::raycast(Vec3, Vec3, float) const { return std::nullopt; }
void Physics::ignoreCollision(const Node&, const Node&, bool) {}
bool Physics::isIgnored(const Node&, const Node&) const { return false; }
void Physics::step(float) {}
Aabb Physics::worldBounds(const Node&) { return {}; }
void Physics::add(Node* n) { nodes_.push_back({n, {}}); }
void Physics::remove(Node* n) {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].node == n) {
            nodes_.erase(nodes_.begin() + static_cast<long>(i));
            return;
        }
}
size_t Physics::ignoredPairCount() const { return 0; }
}  // namespace mv
