#pragma once
// Our own small physics: axis-aligned box colliders, ray casts, bodies moving at a velocity (with an
// optional gravity), ignored collider pairs and contact callbacks. Every contact is a trigger: bodies
// are never stopped, they report the first touch of each collider (swept, so nothing tunnels).
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/block_pool.h"
#include "platform/math.h"

namespace mv {

class Node;

// An axis-aligned box around the node: its world centre is the node's world position plus `center`
// times the node's world scale; the node's rotation is ignored. Boxes touch when they overlap with
// some volume: faces that only meet do not count.
struct BoxCollider {
    Vec3 center{0, 0, 0};  // local offset
    Vec3 size{1, 1, 1};    // local size, scaled by the node's world scale
    bool enabled = true;
    // Colliders that share a non-zero group never touch, as if every pair of them were ignored: a
    // volley's bullets, which would otherwise need a pair for every two of them.
    uint32_t ignoreGroup = 0;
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

// A collider counts while it is enabled and its node is active in the hierarchy and neither it nor
// an ancestor waits for destruction.
class Physics {
  public:
    // Room for a busy board from the start (49 runners, two rows of shooters, volleys in flight and
    // the templates), so that play does not allocate as the lists reach a new longest.
    Physics();

    Vec3 gravity{0, -9.81f, 0};

    // The first counting collider hit by the ray; direction need not be normalised (a zero direction
    // hits nothing). Distances are world units along the ray. A ray that starts inside a box does not
    // hit that box. On equal distances the collider registered first wins.
    std::optional<RayHit> raycast(Vec3 origin, Vec3 direction,
                                  float maxDistance = std::numeric_limits<float>::infinity()) const;
    // Contacts between the colliders of these two nodes are (no longer) reported. Both nodes must
    // carry a collider or a body already; otherwise nothing is recorded. The pair is forgotten when
    // either node is destroyed.
    void ignoreCollision(const Node& a, const Node& b, bool ignore = true);
    // An ignored pair, or two colliders of one ignore group.
    bool isIgnored(const Node& a, const Node& b) const;

    // For each body of an active node, in registration order: gravity is added to its velocity
    // (when useGravity), the node's world position moves by velocity * dt, and its box is swept from
    // the old to the new place against every other counting collider (bodies moved earlier in this
    // step stand at their new place). A pair that starts touching (it did not touch in the previous
    // step) is reported earliest first along the sweep: Behaviour::onContact on the enabled
    // behaviours of the collider's node (given the body's node), then of the body's node (given the
    // collider's node), each while its node is still active. Once the body's node is destroyed or deactivated
    // by a callback, that body reports nothing more in this step. A body never touches colliders in its own
    // subtree, which move with it. Nodes that get a collider or a body during the step take part from the
    // next one.
    void step(float dt);

    static Aabb worldBounds(const Node& n);

    // The broad phase: a grid of cells over x and z, fitted to where the colliders live (the board),
    // so that a moving body tests only the boxes in the cells its sweep crosses. Boxes outside the
    // grid fall into its border cells, so any grid gives the same contacts; a good fit only makes it
    // cheaper. Unfitted, the grid is one cell.
    void fitBroadPhase(Vec3 min, Vec3 max, float cellSize);

    // Kept by Node: every node with a collider or a body is registered here.
    void add(Node* n);
    void remove(Node* n);
    size_t registeredCount() const { return nodes_.size() - dead_; }
    size_t ignoredPairCount() const;
    // Pairs that touched in the last step.
    size_t touchingPairCount() const { return touching_.size(); }

  private:
    struct Entry {
        Node* node;  // nullptr once removed, until the next compaction
        // Ids of the nodes this one was paired with in ignoreCollision, so that its pairs can be
        // dropped when it goes. May hold ids whose pair is gone; pruned as it grows.
        PooledVector<uint64_t> ignored;  // made for every bullet of every volley: pooled
        size_t pruneAt = 16;
        // The box of the last step and what it was worked out from: a node that has not moved, and
        // whose collider is unchanged, keeps it.
        Aabb box;
        uint32_t boxStamp = 0;
        bool boxKnown = false;
        Vec3 boxCenter{0, 0, 0};
        Vec3 boxSize{0, 0, 0};
        // What the step's boxes hold at this entry's index: its `box`, the empty box, or something
        // else (a body's box moved in the sweep, or nothing yet). Most entries hold still, so their
        // step box needs no new writing, or comparing, from one step to the next.
        enum class StepBox : uint8_t { Unknown, Box, Empty } stepBox = StepBox::Unknown;
    };
    struct PairKey {
        uint64_t lo;
        uint64_t hi;
        auto operator<=>(const PairKey&) const = default;
    };
    // The ignored pairs: an open-addressing hash set, so that adding, finding and dropping a pair
    // take constant time and no allocation once the table has grown. A dropped pair leaves a mark
    // (a bullet drops a pair for every shooter when it goes); the marks go when the table is rebuilt.
    class PairSet {
      public:
        // Slots whose low id is 0 hold no pair (node ids start at 1): {0, 0} was never used, {0, 1}
        // held a pair that was dropped. Lookups pass over the dropped ones and stop at a never used.
        static constexpr PairKey kNeverUsed{0, 0};
        static constexpr PairKey kDropped{0, 1};
        bool contains(PairKey k) const;
        void insert(PairKey k);
        void erase(PairKey k);
        size_t size() const { return size_; }
        // Room for `pairs` pairs before the table grows (an empty table only).
        void reserve(size_t pairs);

      private:
        size_t slotOf(PairKey k) const;
        void rehash();
        std::vector<PairKey> slots_;
        std::vector<PairKey> spare_;
        size_t size_ = 0;
        size_t dropped_ = 0;
    };
    struct CellRange {
        int x0 = 0, z0 = 0, x1 = -1, z1 = -1;  // inclusive; empty when x1 < x0
        bool operator==(const CellRange&) const = default;
    };
    struct Candidate {
        float t;
        size_t other;
    };

    static PairKey pairKey(uint64_t a, uint64_t b) { return a < b ? PairKey{a, b} : PairKey{b, a}; }
    static bool counts(const Node& n);
    Entry* entryOf(const Node& n);
    void compact();
    void compactIfSparse();
    void shiftSubtreeBounds(const Node& n, Vec3 d, size_t limit);
    void report(Node& body, Node& other);
    CellRange cellsOf(const Aabb& b) const;
    // The entry's world box, worked out again only when its node or collider changed (true then).
    bool refreshBox(Entry& e);
    void setBox(size_t i, const Aabb& b);
    void placeInGrid(size_t i, const Aabb& b);
    void buildGrid(size_t n);
    // The entries whose box overlaps the sweep, but for those of the body's own ignore group.
    void collectOverlaps(size_t self, const Aabb& swept, uint32_t group);
    void dropPairsOf(Entry& e, uint64_t id);

    std::vector<Entry> nodes_;  // registration order
    size_t dead_ = 0;
    bool stepping_ = false;
    size_t bodyHint_ = 0;  // where the last step found a moving body
    std::vector<PairKey> touching_;  // pairs touching after the last step, sorted
    std::vector<PairKey> touchingNext_;
    std::vector<Candidate> candidates_;
    // The boxes of the current step, by entry index. Entries whose collider does not count hold an
    // empty box that overlaps nothing.
    struct StepBoxes {
        std::vector<Aabb> box;
        size_t count = 0;
        void resize(size_t n) {
            count = n;
            box.resize(n);
        }
        const Aabb& get(size_t i) const { return box[i]; }
        void set(size_t i, const Aabb& b) { box[i] = b; }
    };
    StepBoxes boxes_;
    std::vector<uint8_t> usable_;  // per entry: its collider counts in the current step
    PairSet ignored_;

    // The grid: cell (x, z) lists the entries whose box reaches into it this step, as a chain of
    // links from one pool (a box that moves gives its links back), so the grid's room is set by how
    // many boxes there are, not by how they crowd.
    Vec3 gridMin_{0, 0, 0};
    float inverseCell_ = 1.0f;
    // The grid follows the boxes from step to step, and moves with the entries when they are
    // compacted; it is built afresh when the grid was refitted or nothing moved for a step.
    bool gridBuilt_ = false;
    int cellsX_ = 1;
    int cellsZ_ = 1;
    struct CellLink {
        uint32_t entry;
        uint32_t next;
    };
    static constexpr uint32_t kNoLink = ~0u;
    std::vector<uint32_t> cellHead_;
    std::vector<CellLink> links_;
    uint32_t freeLink_ = kNoLink;
    std::vector<CellRange> placed_;  // per entry: the cells it is listed in
    std::vector<uint32_t> newIndex_;  // compaction's map from old entry index to new (kNoLink: removed)
    std::vector<uint32_t> seen_;     // per entry: the query that last looked at it
    uint32_t query_ = 0;
    std::vector<uint32_t> overlapping_;  // entries whose box overlaps the current sweep
    std::vector<uint32_t> bodies_;       // the entries with a body at the start of the step, in order
};

}  // namespace mv
