#pragma once
// Counts the global allocations a thread makes while its `counting` is up, for the checks that a steady
// frame allocates nothing. Only the thread that raised `counting` is counted: the work of other threads
// (a store's writer, an advertisement's loader) is not what such a check measures. The counting itself
// is done by the replaced global operator new and delete in allocation_hooks.h, which exactly one
// source file of the test or benchmark program includes.
#include <atomic>
#include <cstdlib>
#include <new>

namespace mv::allocations {

// Under AddressSanitizer the block pool hands every block to the global allocator, so that a use after
// free is still caught: the checks that pooled objects cost nothing are skipped there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPoolPassesThrough = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kPoolPassesThrough = true;
#else
inline constexpr bool kPoolPassesThrough = false;
#endif
#else
inline constexpr bool kPoolPassesThrough = false;
#endif

inline thread_local bool counting = false;
inline std::atomic<long> count{0};

inline void* counted(std::size_t n) {
    if (counting) count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The allocations `work` makes.
template <class Work>
long during(Work&& work) {
    count = 0;
    counting = true;
    work();
    counting = false;
    return count.load();
}
}  // namespace mv::allocations
