#pragma once
// Small blocks kept for reuse: scene objects (nodes, behaviours, the shared_ptr blocks of nodes) are
// made and destroyed all through play (every volley's bullets, every burst's sparks, every trail
// mark), and taking their memory from free lists sorted by size keeps a steady frame away from the
// global allocator. Freed blocks stay in their list for the next object of that size, and a list that
// runs dry is filled with a whole slab of blocks at once; blocks larger than the biggest size class
// come from the global allocator and go back to it.
// Each thread keeps lists of its own (the balance lab plays a game on every core), and a block may be
// freed on another thread than the one that took it.
//
// Under AddressSanitizer every call passes through to the global allocator, so that a use after free
// of a scene object is still caught.
#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

namespace mv::pool {

// The granularity of the size classes and the alignment of every block; the largest pooled size.
inline constexpr std::size_t kGrain = 16;
inline constexpr std::size_t kMaxPooled = 4096;  // a win's burst of 64 sparks fits

void* allocate(std::size_t bytes);
// `bytes` must be the size given to allocate for this block.
void deallocate(void* p, std::size_t bytes) noexcept;

// Makes sure this thread has cut room for at least `blocks` blocks of `bytes` each, in use or free,
// carving slabs now instead of in the frame that first needs them: a scene being built makes room for
// its busiest moments, and a second scene on the thread finds it made. Nothing for sizes the pool does
// not keep, and nothing under AddressSanitizer.
void reserve(std::size_t bytes, std::size_t blocks);

// Blocks of `bytes` each currently kept in the free lists (for tests; 0 under AddressSanitizer).
std::size_t keptBlocks(std::size_t bytes);

// A standard allocator over the pool, e.g. for the control block of a shared_ptr.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}  // NOLINT: rebinding is implicit
    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= kGrain, "the pool's blocks are aligned to kGrain bytes");
        return static_cast<T*>(pool::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { pool::deallocate(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

// A pooled list equals a plain one holding the same items in the same order.
template <class T, class A>
    requires(!std::is_same_v<A, Allocator<T>>)  // two pooled lists: the standard comparison
bool operator==(const std::vector<T, Allocator<T>>& a, const std::vector<T, A>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace mv::pool

namespace mv {
// A vector whose storage comes from the pool (up to kMaxPooled bytes), for the lists that scene
// objects build as they are made.
template <class T>
using PooledVector = std::vector<T, pool::Allocator<T>>;
}  // namespace mv
