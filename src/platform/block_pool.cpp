#include "platform/block_pool.h"

#include <array>
#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#define MV_POOL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_POOL_PASS_THROUGH 1
#endif
#endif

namespace mv::pool {
namespace {

constexpr std::size_t kClasses = kMaxPooled / kGrain;

constexpr std::size_t classOf(std::size_t bytes) {
    return bytes == 0 ? 0 : (bytes - 1) / kGrain;
}
constexpr std::size_t classBytes(std::size_t c) {
    return (c + 1) * kGrain;
}

// A freed block holds the link to the next free block of its class.
struct FreeBlock {
    FreeBlock* next;
};

// Scene objects live on the main thread almost always; the lock keeps the rare other thread (a test
// running its own scene) safe at the cost of one uncontended atomic exchange. Everything here is
// trivially destructible, so objects freed while the program exits still find their lists.
struct Lists {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::array<FreeBlock*, kClasses> heads{};
    std::array<std::size_t, kClasses> kept{};
};
constinit Lists lists;

struct Hold {
    Hold() {
        while (lists.busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Hold() { lists.busy.clear(std::memory_order_release); }
};

}  // namespace

void* allocate(std::size_t bytes) {
#ifndef MV_POOL_PASS_THROUGH
    if (bytes <= kMaxPooled) {
        const std::size_t c = classOf(bytes);
        {
            const Hold hold;
            if (FreeBlock* b = lists.heads[c]) {
                lists.heads[c] = b->next;
                --lists.kept[c];
                return b;
            }
        }
        return ::operator new(classBytes(c));
    }
#endif
    return ::operator new(bytes);
}

void deallocate(void* p, std::size_t bytes) noexcept {
    if (!p) return;
#ifndef MV_POOL_PASS_THROUGH
    if (bytes <= kMaxPooled) {
        const std::size_t c = classOf(bytes);
        auto* b = static_cast<FreeBlock*>(p);
        const Hold hold;
        b->next = lists.heads[c];
        lists.heads[c] = b;
        ++lists.kept[c];
        return;
    }
#endif
    ::operator delete(p);
}

std::size_t keptBlocks(std::size_t bytes) {
#ifndef MV_POOL_PASS_THROUGH
    if (bytes <= kMaxPooled) {
        const Hold hold;
        return lists.kept[classOf(bytes)];
    }
#endif
    (void)bytes;
    return 0;
}

}  // namespace mv::pool
