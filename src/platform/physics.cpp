#include "platform/physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/behaviour.h"
#include "platform/node.h"

namespace mv {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();

bool pendingInHierarchy(const Node& n) {
    for (const Node* p = &n; p; p = p->parent())
        if (p->destroyPending()) return true;
    return false;
}

// The first time in [0, 1] at which box `a`, moved by t * d, overlaps `b`; negative if it never does.
float sweepTime(const Aabb& a, Vec3 d, const Aabb& b) {
    float enter = -kInf;
    float exit = kInf;
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0f) {
            if (!(a.min[k] < b.max[k] && a.max[k] > b.min[k])) return -1.0f;
            continue;
        }
        float t1 = (b.min[k] - a.max[k]) / d[k];
        float t2 = (b.max[k] - a.min[k]) / d[k];
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        exit = std::min(exit, t2);
    }
    if (!(enter < exit) || !(enter < 1.0f) || !(exit > 0.0f)) return -1.0f;
    return std::max(enter, 0.0f);
}

Aabb shifted(const Aabb& a, Vec3 d) {
    return {a.min + d, a.max + d};
}

Aabb merged(const Aabb& a, const Aabb& b) {
    return {glm::min(a.min, b.min), glm::max(a.max, b.max)};
}

bool isPureTranslation(const Mat4& m) {
    return m[0][0] == 1.0f && m[0][1] == 0.0f && m[0][2] == 0.0f && m[1][0] == 0.0f && m[1][1] == 1.0f &&
           m[1][2] == 0.0f && m[2][0] == 0.0f && m[2][1] == 0.0f && m[2][2] == 1.0f;
}

void moveBy(Node& n, Vec3 d) {
    // Most bodies hang under an unrotated, unscaled parent: skip the matrix inverse then.
    const Node* p = n.parent();
    if (!p || isPureTranslation(p->localToWorld()))
        n.setLocalPosition(n.localPosition() + d);
    else
        n.setPosition(n.position() + d);
}

void notify(Node& target, Node& arg) {
    // A callback may add behaviours; those hear from the next contact on.
    const size_t count = target.behaviours().size();
    for (size_t k = 0; k < count && k < target.behaviours().size(); ++k) {
        if (!target.activeInHierarchy()) return;
        Behaviour* b = target.behaviours()[k].get();
        if (b->enabled) b->onContact(arg);
    }
}
}  // namespace

void Physics::BoxColumns::resize(size_t n) {
    // Whole blocks of 16, so that the overlap pass has no scalar tail.
    padded = (n + 15) / 16 * 16;
    for (auto& v : c) v.resize(padded);
    for (size_t i = n; i < padded; ++i) clear(i);
}

Aabb Physics::BoxColumns::get(size_t i) const {
    return {{c[0][i], c[1][i], c[2][i]}, {c[3][i], c[4][i], c[5][i]}};
}

void Physics::BoxColumns::set(size_t i, const Aabb& b) {
    for (int k = 0; k < 3; ++k) {
        c[k][i] = b.min[k];
        c[k + 3][i] = b.max[k];
    }
}

void Physics::BoxColumns::clear(size_t i) {
    set(i, {Vec3(kInf), Vec3(-kInf)});
}

bool Physics::counts(const Node& n) {
    const BoxCollider* c = n.collider();
    return c && c->enabled && n.activeInHierarchy() && !pendingInHierarchy(n);
}

Aabb Physics::worldBounds(const Node& n) {
    const Vec3 p = n.position();
    const BoxCollider* c = n.collider();
    if (!c) return {p, p};
    const Vec3 s = n.lossyScale();
    const Vec3 center = p + c->center * s;
    const Vec3 half = glm::abs(c->size * s) * 0.5f;
    return {center - half, center + half};
}

Physics::Entry* Physics::entryOf(uint64_t id) {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &nodes_[it->second];
}

const Physics::Entry* Physics::entryOf(uint64_t id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &nodes_[it->second];
}

void Physics::add(Node* n) {
    if (!n || index_.count(n->id())) return;
    if (!stepping_ && dead_ > 32 && dead_ * 2 > nodes_.size()) compact();
    index_[n->id()] = nodes_.size();
    nodes_.push_back({n, {}});
}

void Physics::remove(Node* n) {
    auto it = index_.find(n->id());
    if (it == index_.end()) return;
    Entry& e = nodes_[it->second];
    for (uint64_t otherId : e.ignored) {
        if (Entry* o = entryOf(otherId)) std::erase(o->ignored, n->id());
    }
    e.ignored.clear();
    e.node = nullptr;
    index_.erase(it);
    ++dead_;
    // Slots are reclaimed in bulk: removing one by one would shift the whole list each time.
    if (!stepping_ && dead_ > 32 && dead_ * 2 > nodes_.size()) compact();
}

void Physics::compact() {
    if (dead_ == 0) return;
    size_t w = 0;
    for (size_t r = 0; r < nodes_.size(); ++r) {
        if (!nodes_[r].node) continue;
        if (w != r) {
            nodes_[w] = std::move(nodes_[r]);
            index_.find(nodes_[w].node->id())->second = w;
        }
        ++w;
    }
    nodes_.resize(w);
    dead_ = 0;
}

void Physics::ignoreCollision(const Node& a, const Node& b, bool ignore) {
    if (&a == &b) return;
    Entry* ea = entryOf(a.id());
    Entry* eb = entryOf(b.id());
    if (!ea || !eb) return;
    const bool known = std::find(ea->ignored.begin(), ea->ignored.end(), b.id()) != ea->ignored.end();
    if (ignore && !known) {
        ea->ignored.push_back(b.id());
        eb->ignored.push_back(a.id());
    } else if (!ignore && known) {
        std::erase(ea->ignored, b.id());
        std::erase(eb->ignored, a.id());
    }
}

bool Physics::isIgnored(const Node& a, const Node& b) const {
    const Entry* ea = entryOf(a.id());
    if (!ea) return false;
    return std::find(ea->ignored.begin(), ea->ignored.end(), b.id()) != ea->ignored.end();
}

size_t Physics::ignoredPairCount() const {
    size_t n = 0;
    for (const Entry& e : nodes_) n += e.ignored.size();
    return n / 2;
}

std::optional<RayHit> Physics::raycast(Vec3 origin, Vec3 direction, float maxDistance) const {
    const float len = glm::length(direction);
    if (!(len > 0.0f) || !(maxDistance >= 0.0f)) return std::nullopt;
    const Vec3 u = direction / len;
    std::optional<RayHit> best;
    for (const Entry& e : nodes_) {
        if (!e.node || !counts(*e.node)) continue;
        const Aabb b = worldBounds(*e.node);
        float tNear = -kInf;
        float tFar = kInf;
        bool miss = false;
        for (int k = 0; k < 3 && !miss; ++k) {
            if (u[k] == 0.0f) {
                miss = origin[k] < b.min[k] || origin[k] > b.max[k];
                continue;
            }
            float t1 = (b.min[k] - origin[k]) / u[k];
            float t2 = (b.max[k] - origin[k]) / u[k];
            if (t1 > t2) std::swap(t1, t2);
            tNear = std::max(tNear, t1);
            tFar = std::min(tFar, t2);
        }
        if (miss || tNear > tFar || tNear < 0.0f || tNear > maxDistance) continue;
        if (best && tNear >= best->distance) continue;
        best = RayHit{e.node, tNear, origin + u * tNear};
    }
    return best;
}

void Physics::shiftSubtreeBounds(const Node& n, Vec3 d, size_t limit) {
    for (const auto& c : n.children()) {
        if (c->collider()) {
            auto it = index_.find(c->id());
            if (it != index_.end() && it->second < limit && usable_[it->second])
                boxes_.set(it->second, shifted(boxes_.get(it->second), d));
        }
        shiftSubtreeBounds(*c, d, limit);
    }
}

void Physics::markOverlaps(const Aabb& s) {
    const float* __restrict minX = boxes_.c[0].data();
    const float* __restrict minY = boxes_.c[1].data();
    const float* __restrict minZ = boxes_.c[2].data();
    const float* __restrict maxX = boxes_.c[3].data();
    const float* __restrict maxY = boxes_.c[4].data();
    const float* __restrict maxZ = boxes_.c[5].data();
    uint8_t* __restrict out = hits_.data();
    const float sx0 = s.min.x, sy0 = s.min.y, sz0 = s.min.z, sx1 = s.max.x, sy1 = s.max.y, sz1 = s.max.z;
    // Open boxes: faces that only meet do not overlap. Branch-free on purpose: most boxes are far
    // away, and the compiler turns this into vector code.
    const size_t count = boxes_.padded;  // a local: stores through `out` could alias a member
    for (size_t j = 0; j < count; ++j) {
        out[j] = static_cast<uint8_t>((minX[j] < sx1) & (maxX[j] > sx0) & (minY[j] < sy1) & (maxY[j] > sy0) &
                                      (minZ[j] < sz1) & (maxZ[j] > sz0));
    }
}

void Physics::report(Node& body, Node& other) {
    notify(other, body);
    notify(body, other);
}

void Physics::step(float dt) {
    compact();
    stepping_ = true;
    const size_t n = nodes_.size();
    boxes_.resize(n);
    usable_.resize(n);
    hits_.resize(boxes_.padded);
    for (size_t i = 0; i < n; ++i) {
        const Node* node = nodes_[i].node;
        usable_[i] = node && counts(*node);
        if (usable_[i])
            boxes_.set(i, worldBounds(*node));
        else
            boxes_.clear(i);
    }
    touchingNext_.clear();

    for (size_t i = 0; i < n; ++i) {
        Node* node = nodes_[i].node;
        if (!node) continue;
        RigidBody* body = node->body();
        if (!body || !node->activeInHierarchy() || pendingInHierarchy(*node)) continue;
        if (body->useGravity) body->velocity += gravity * dt;
        const Vec3 d = body->velocity * dt;
        if (d != Vec3(0.0f)) moveBy(*node, d);
        // The own collider as it is now: a callback earlier in this step may have switched it.
        if (!usable_[i] || !counts(*node)) {
            if (d != Vec3(0.0f)) shiftSubtreeBounds(*node, d, n);
            continue;
        }
        const Aabb from = boxes_.get(i);
        boxes_.set(i, shifted(from, d));
        if (d != Vec3(0.0f)) shiftSubtreeBounds(*node, d, n);
        const Aabb swept = merged(from, shifted(from, d));
        markOverlaps(swept);
        const std::vector<uint64_t>& ignored = nodes_[i].ignored;

        candidates_.clear();
        for (size_t w = 0; w < n; w += 8) {
            uint64_t word;
            std::memcpy(&word, hits_.data() + w, sizeof word);
            if (word == 0) continue;
            for (size_t j = w; j < w + 8 && j < n; ++j) {
                if (!hits_[j] || j == i) continue;
                const float t = sweepTime(from, d, boxes_.get(j));
                if (t < 0.0f) continue;
                const Node* other = nodes_[j].node;
                if (std::find(ignored.begin(), ignored.end(), other->id()) != ignored.end()) continue;
                if (other->isDescendantOf(*node)) continue;
                candidates_.push_back({t, j});
            }
        }
        if (candidates_.empty()) continue;
        std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
            return a.t != b.t ? a.t < b.t : a.other < b.other;
        });

        for (size_t c = 0; c < candidates_.size(); ++c) {
            Node* other = nodes_[candidates_[c].other].node;
            // An earlier callback may have removed, switched off or replaced the other collider.
            if (!other || !counts(*other) || isIgnored(*node, *other)) continue;
            const PairKey key = pairKey(node->id(), other->id());
            // Two bodies can meet from either side's sweep; the pair counts once per step.
            if (other->body() &&
                std::find(touchingNext_.begin(), touchingNext_.end(), key) != touchingNext_.end())
                continue;
            touchingNext_.push_back(key);
            if (std::binary_search(touching_.begin(), touching_.end(), key)) continue;
            report(*node, *other);
            node = nodes_[i].node;
            if (!node || !node->activeInHierarchy() || pendingInHierarchy(*node)) break;
        }
    }

    std::sort(touchingNext_.begin(), touchingNext_.end());
    touching_.swap(touchingNext_);
    stepping_ = false;
}

}  // namespace mv
