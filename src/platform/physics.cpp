#include "platform/physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/behaviour.h"
#include "platform/node.h"
#include "platform/scene.h"

namespace mv {

namespace {
constexpr float kInf = std::numeric_limits<float>::infinity();
// Room an entry's list of ignored partners gets the first time it ignores one.
constexpr size_t kIgnoredRoom = 64;

// Room for n, grown by doubling: the entry list reaches a new longest a step at a time, and room
// for exactly n would be allocated afresh at each of those steps.
template <class T>
void roomFor(std::vector<T>& v, size_t n) {
    if (n > v.capacity()) v.reserve(std::max(n, v.capacity() * 2));
}

bool sameBits(const Aabb& a, const Aabb& b) {
    // Byte for byte (the web build's library has no std::bit_cast): -0 and +0 differ, NaN is itself.
    return std::memcmp(&a.min, &b.min, sizeof a.min) == 0 && std::memcmp(&a.max, &b.max, sizeof a.max) == 0;
}

bool pendingInHierarchy(const Node& n) {
    if (!n.scene().anyDestroyPending()) return false;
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

namespace {
size_t pairHash(uint64_t lo, uint64_t hi) {
    uint64_t h = lo * 0x9E3779B97F4A7C15ull ^ (hi + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    return static_cast<size_t>(h);
}
}  // namespace

size_t Physics::PairSet::slotOf(PairKey k) const {
    return pairHash(k.lo, k.hi) & (slots_.size() - 1);
}

bool Physics::PairSet::contains(PairKey k) const {
    if (size_ == 0) return false;
    const size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(k);; i = (i + 1) & mask) {
        if (slots_[i] == k) return true;
        if (slots_[i] == kNeverUsed) return false;
    }
}

void Physics::PairSet::rehash() {
    // Twice the room when it is over a quarter full of pairs; otherwise the same room, without the
    // dropped slots.
    // The old slots move to the spare table and back, so that a rebuild in the same room allocates
    // nothing once both tables have it.
    const size_t was = slots_.size();
    const size_t room = was == 0 ? 64 : (size_ * 4 >= was ? was * 2 : was);
    spare_.swap(slots_);
    slots_.assign(room, kNeverUsed);
    dropped_ = 0;
    const size_t mask = slots_.size() - 1;
    for (const PairKey& k : spare_) {
        if (k.lo == 0) continue;
        size_t i = slotOf(k);
        while (slots_[i] != kNeverUsed) i = (i + 1) & mask;
        slots_[i] = k;
    }
}

void Physics::PairSet::reserve(size_t pairs) {
    if (size_ != 0 || dropped_ != 0) return;
    // The table grows once it is a quarter full of pairs.
    size_t room = 64;
    while (room < pairs * 4) room *= 2;
    slots_.assign(room, kNeverUsed);
    spare_.reserve(room);
}

void Physics::PairSet::insert(PairKey k) {
    if ((size_ + dropped_ + 1) * 2 > slots_.size()) rehash();
    const size_t mask = slots_.size() - 1;
    size_t free = slots_.size();  // the first dropped slot on the way, if any
    size_t i = slotOf(k);
    for (; slots_[i] != kNeverUsed; i = (i + 1) & mask) {
        if (slots_[i] == k) return;
        if (slots_[i] == kDropped && free == slots_.size()) free = i;
    }
    if (free != slots_.size()) {
        i = free;
        --dropped_;
    }
    slots_[i] = k;
    ++size_;
}

void Physics::PairSet::erase(PairKey k) {
    if (size_ == 0) return;
    const size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(k);; i = (i + 1) & mask) {
        if (slots_[i] == kNeverUsed) return;
        if (slots_[i] != k) continue;
        // Marked, not emptied: the pairs after it in the run stay where lookups find them.
        slots_[i] = kDropped;
        --size_;
        ++dropped_;
        return;
    }
}

Physics::Physics() {
    constexpr size_t kEntries = 512;
    nodes_.reserve(kEntries);
    boxes_.box.reserve(kEntries);
    usable_.reserve(kEntries);
    seen_.reserve(kEntries);
    placed_.reserve(kEntries);
    newIndex_.reserve(kEntries);
    bodies_.reserve(kEntries);
    overlapping_.reserve(kEntries);
    links_.reserve(2 * kEntries);
    touching_.reserve(128);
    touchingNext_.reserve(128);
    candidates_.reserve(64);
    cellHead_.reserve(4096);  // the cells of a board with room to spare
    // A full volley's bullets are each ignored by every shooter, and each keeps a list of them.
    ignored_.reserve(1024);
    pool::reserve(kIgnoredRoom * sizeof(uint64_t), 128);
}

void Physics::fitBroadPhase(Vec3 min, Vec3 max, float cellSize) {
    if (!(cellSize > 0.0f) || !(max.x > min.x) || !(max.z > min.z)) return;
    gridMin_ = min;
    inverseCell_ = 1.0f / cellSize;
    cellsX_ = std::max(1, static_cast<int>(std::ceil((max.x - min.x) / cellSize)));
    cellsZ_ = std::max(1, static_cast<int>(std::ceil((max.z - min.z) / cellSize)));
    cellHead_.clear();
    gridBuilt_ = false;  // the next query lists everything afresh
}

void Physics::buildGrid(size_t n) {
    // The links keep their room from step to step, so this allocates nothing once the game has
    // warmed up.
    cellHead_.assign(static_cast<size_t>(cellsX_) * static_cast<size_t>(cellsZ_), kNoLink);
    links_.clear();
    freeLink_ = kNoLink;
    roomFor(placed_, n);
    placed_.assign(n, CellRange{});
    for (size_t i = 0; i < n; ++i)
        if (usable_[i]) placeInGrid(i, boxes_.get(i));
    gridBuilt_ = true;
}

Physics::CellRange Physics::cellsOf(const Aabb& b) const {
    // Empty boxes (and NaN) overlap nothing, so they need no cell.
    if (!(b.min.x < b.max.x) || !(b.min.z < b.max.z) || !(b.min.y < b.max.y)) return {};
    auto cell = [this](float v, float origin, int count) {
        // Outside the grid: the border cell. Clamped as a float, so that huge values cannot overflow;
        // what remains is not negative, so the cast rounds down.
        return static_cast<int>(std::clamp((v - origin) * inverseCell_, 0.0f, static_cast<float>(count - 1)));
    };
    return {cell(b.min.x, gridMin_.x, cellsX_), cell(b.min.z, gridMin_.z, cellsZ_),
            cell(b.max.x, gridMin_.x, cellsX_), cell(b.max.z, gridMin_.z, cellsZ_)};
}

void Physics::placeInGrid(size_t i, const Aabb& b) {
    const CellRange now = cellsOf(b);
    CellRange& was = placed_[i];
    if (now == was) return;
    const auto id = static_cast<uint32_t>(i);
    for (int z = was.z0; z <= was.z1; ++z)
        for (int x = was.x0; x <= was.x1; ++x) {
            uint32_t* at = &cellHead_[static_cast<size_t>(z * cellsX_ + x)];
            while (*at != kNoLink && links_[*at].entry != id) at = &links_[*at].next;
            if (*at == kNoLink) continue;
            const uint32_t gone = *at;
            *at = links_[gone].next;
            links_[gone].next = freeLink_;
            freeLink_ = gone;
        }
    for (int z = now.z0; z <= now.z1; ++z)
        for (int x = now.x0; x <= now.x1; ++x) {
            uint32_t& head = cellHead_[static_cast<size_t>(z * cellsX_ + x)];
            uint32_t link = freeLink_;
            if (link != kNoLink) {
                freeLink_ = links_[link].next;
            } else {
                link = static_cast<uint32_t>(links_.size());
                links_.push_back({});
            }
            links_[link] = {id, head};
            head = link;
        }
    was = now;
}

void Physics::setBox(size_t i, const Aabb& b) {
    // Most boxes stand still from one step to the next: the same box (to the bit) keeps its cells.
    if (gridBuilt_ && i < boxes_.count && sameBits(boxes_.get(i), b)) return;
    boxes_.set(i, b);
    if (gridBuilt_) placeInGrid(i, b);
}

void Physics::collectOverlaps(size_t self, const Aabb& s, uint32_t group) {
    // Built on the first sweep of a step: most frames move no body at all.
    if (!gridBuilt_) buildGrid(boxes_.count);
    overlapping_.clear();
    if (++query_ == 0) {
        std::fill(seen_.begin(), seen_.end(), 0u);
        query_ = 1;
    }
    const CellRange r = cellsOf(s);
    for (int z = r.z0; z <= r.z1; ++z)
        for (int x = r.x0; x <= r.x1; ++x)
            for (uint32_t l = cellHead_[static_cast<size_t>(z * cellsX_ + x)]; l != kNoLink;
                 l = links_[l].next) {
                const uint32_t j = links_[l].entry;
                if (seen_[j] == query_) continue;
                seen_[j] = query_;
                if (j == self) continue;
                if (group != 0) {  // a volley's bullets pass through one another: no box to test
                    const Node* other = nodes_[j].node;
                    const BoxCollider* c = other ? other->collider() : nullptr;
                    if (c && c->ignoreGroup == group) continue;
                }
                const Aabb b = boxes_.get(j);
                // Open boxes: faces that only meet do not overlap.
                if (b.min.x < s.max.x && b.max.x > s.min.x && b.min.y < s.max.y && b.max.y > s.min.y &&
                    b.min.z < s.max.z && b.max.z > s.min.z)
                    overlapping_.push_back(j);
            }
}

void Physics::dropPairsOf(Entry& e, uint64_t id) {
    for (uint64_t otherId : e.ignored) ignored_.erase(pairKey(id, otherId));
    e.ignored.clear();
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

bool Physics::refreshBox(Entry& e) {
    const Node& n = *e.node;
    const BoxCollider& c = *n.collider();
    if (e.boxKnown && e.boxStamp == n.worldStamp_ && e.boxCenter == c.center && e.boxSize == c.size) return false;
    e.box = worldBounds(n);
    e.boxStamp = n.worldStamp_;
    e.boxCenter = c.center;
    e.boxSize = c.size;
    e.boxKnown = true;
    return true;
}

Physics::Entry* Physics::entryOf(const Node& n) {
    return n.physicsSlot_ == Node::NO_SLOT ? nullptr : &nodes_[n.physicsSlot_];
}

void Physics::add(Node* n) {
    if (!n || n->physicsSlot_ != Node::NO_SLOT) return;
    compactIfSparse();
    n->physicsSlot_ = nodes_.size();
    Entry& e = nodes_.emplace_back();
    e.node = n;
}

void Physics::remove(Node* n) {
    if (n->physicsSlot_ == Node::NO_SLOT) return;
    Entry& e = nodes_[n->physicsSlot_];
    // The partners' lists keep the id; their next pruning drops it.
    dropPairsOf(e, n->id());
    e.node = nullptr;
    n->physicsSlot_ = Node::NO_SLOT;
    ++dead_;
    // Slots are reclaimed in bulk: removing one by one would shift the whole list each time.
    compactIfSparse();
}

void Physics::compactIfSparse() {
    // Removed entries cost a step little (they hold the empty box, in no cell), and packing the
    // list moves every entry after them: only when they are many.
    if (!stepping_ && dead_ > 32 && dead_ * 2 > nodes_.size()) compact();
}

void Physics::compact() {
    if (dead_ == 0) return;
    // A built grid moves along with its entries (a volley loses some bullet nearly every step, and
    // building the grid anew would place every box again): each entry's box and cells go to its new
    // index, and the links of removed entries leave their cells.
    const bool moveGrid = gridBuilt_ && placed_.size() >= nodes_.size() && boxes_.count >= nodes_.size();
    if (moveGrid) {
        roomFor(newIndex_, nodes_.size());
        newIndex_.assign(nodes_.size(), kNoLink);
    }
    size_t w = 0;
    for (size_t r = 0; r < nodes_.size(); ++r) {
        if (!nodes_[r].node) continue;
        if (w != r) {
            nodes_[w] = std::move(nodes_[r]);
            nodes_[w].node->physicsSlot_ = w;
            if (moveGrid) {
                placed_[w] = placed_[r];
                boxes_.set(w, boxes_.get(r));
            }
        }
        if (moveGrid) newIndex_[r] = static_cast<uint32_t>(w);
        ++w;
    }
    nodes_.resize(w);
    dead_ = 0;
    if (!moveGrid) {
        gridBuilt_ = false;  // the grid lists entries by index
        for (Entry& e : nodes_) e.stepBox = Entry::StepBox::Unknown;  // and so do the step's boxes
        return;
    }
    for (uint32_t& head : cellHead_) {
        uint32_t* at = &head;
        while (*at != kNoLink) {
            CellLink& link = links_[*at];
            const uint32_t to = newIndex_[link.entry];
            if (to == kNoLink) {  // a removed entry: its link goes back to the free ones
                const uint32_t gone = *at;
                *at = link.next;
                links_[gone].next = freeLink_;
                freeLink_ = gone;
                continue;
            }
            link.entry = to;
            at = &link.next;
        }
    }
    placed_.resize(w);
    boxes_.resize(w);
}

void Physics::ignoreCollision(const Node& a, const Node& b, bool ignore) {
    if (&a == &b) return;
    Entry* ea = entryOf(a);
    Entry* eb = entryOf(b);
    if (!ea || !eb) return;
    const PairKey key = pairKey(a.id(), b.id());
    const bool known = ignored_.contains(key);
    if (ignore && !known) {
        ignored_.insert(key);
        auto remember = [this](Entry& e, uint64_t self, uint64_t other) {
            if (e.ignored.capacity() == 0)
                e.ignored.reserve(kIgnoredRoom);  // a bullet of a volley meets all the others: room once
            e.ignored.push_back(other);
            if (e.ignored.size() < e.pruneAt) return;
            // Forget partners whose pair is gone (destroyed or un-ignored): amortised constant time.
            std::erase_if(e.ignored, [&](uint64_t id) { return !ignored_.contains(pairKey(self, id)); });
            e.pruneAt = std::max<size_t>(16, e.ignored.size() * 2);
        };
        remember(*ea, a.id(), b.id());
        remember(*eb, b.id(), a.id());
    } else if (!ignore && known) {
        ignored_.erase(key);
    }
}

bool Physics::isIgnored(const Node& a, const Node& b) const {
    const BoxCollider* ca = a.collider();
    const BoxCollider* cb = b.collider();
    if (ca && cb && ca->ignoreGroup != 0 && ca->ignoreGroup == cb->ignoreGroup && &a != &b) return true;
    // Pairs exist only between registered nodes and go with either of them.
    return ignored_.contains(pairKey(a.id(), b.id()));
}

size_t Physics::ignoredPairCount() const {
    return ignored_.size();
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
            const size_t slot = c->physicsSlot_;
            if (slot != Node::NO_SLOT && slot < limit && usable_[slot]) {
                setBox(slot, shifted(boxes_.get(slot), d));
                nodes_[slot].stepBox = Entry::StepBox::Unknown;
            }
        }
        shiftSubtreeBounds(*c, d, limit);
    }
}

void Physics::report(Node& body, Node& other) {
    notify(other, body);
    notify(body, other);
}

void Physics::step(float dt) {
    compactIfSparse();
    stepping_ = true;
    const size_t n = nodes_.size();
    touchingNext_.clear();
    // Without a body to move there is nothing to sweep and no pair touches. The search starts where
    // the last one found a body (bodies come and go at the end of the list, after the board's boxes).
    bool anyBody = false;
    if (bodyHint_ >= n) bodyHint_ = 0;
    for (size_t k = 0; k < n && !anyBody; ++k) {
        const size_t i = bodyHint_ + k < n ? bodyHint_ + k : bodyHint_ + k - n;
        const Node* node = nodes_[i].node;
        anyBody = node && node->body() && node->activeInHierarchy() && !pendingInHierarchy(*node);
        if (anyBody) bodyHint_ = i;
    }
    if (!anyBody) {
        touching_.clear();
        stepping_ = false;
        gridBuilt_ = false;  // not kept while nothing moves
        return;
    }
    boxes_.resize(n);
    usable_.resize(n);
    seen_.resize(n, 0u);
    if (gridBuilt_) placed_.resize(n);  // new entries are in no cell yet
    const Aabb none{Vec3(kInf), Vec3(-kInf)};
    bodies_.clear();
    for (size_t i = 0; i < n; ++i) {
        Entry& e = nodes_[i];
        if (e.node && e.node->body()) bodies_.push_back(static_cast<uint32_t>(i));
        usable_[i] = e.node && counts(*e.node);
        if (usable_[i]) {
            if (refreshBox(e) || e.stepBox != Entry::StepBox::Box) setBox(i, e.box);
            e.stepBox = Entry::StepBox::Box;
        } else if (e.stepBox != Entry::StepBox::Empty) {
            setBox(i, none);
            e.stepBox = Entry::StepBox::Empty;
        }
    }
    roomFor(overlapping_, n);  // room once, not while sweeping

    for (const uint32_t i : bodies_) {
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
        setBox(i, shifted(from, d));
        nodes_[i].stepBox = Entry::StepBox::Unknown;
        if (d != Vec3(0.0f)) shiftSubtreeBounds(*node, d, n);
        const Aabb swept = merged(from, shifted(from, d));
        collectOverlaps(i, swept, node->collider()->ignoreGroup);

        candidates_.clear();
        for (const uint32_t j : overlapping_) {
            const float t = sweepTime(from, d, boxes_.get(j));
            if (t < 0.0f) continue;
            const Node* other = nodes_[j].node;
            if (!other || isIgnored(*node, *other)) continue;
            if (other->isDescendantOf(*node)) continue;
            candidates_.push_back({t, j});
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
