#include "platform/block_pool.h"

#include <array>

#if defined(__SANITIZE_ADDRESS__)
#define MV_POOL_PASS_THROUGH 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_POOL_PASS_THROUGH 1
#endif
#endif

namespace mv::pool {
#ifndef MV_POOL_PASS_THROUGH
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

// Each thread keeps its own lists: the balance lab plays a game on every core at once, and one shared
// list (even behind a spin lock) made those games wait on each other for every bullet. Every block is
// a plain block of the global allocator, so one freed on another thread than the one that made it
// simply joins that thread's lists. The lists are trivially destructible; a second thread-local object
// hands the kept blocks back when the thread ends and marks the lists closed, so that whatever is freed
// after that (objects destroyed while the program exits) goes straight to the global allocator.
struct Lists {
    std::array<FreeBlock*, kClasses> heads{};
    std::array<std::size_t, kClasses> kept{};
    bool armed = false;   // the releaser below is registered for this thread
    bool closed = false;  // the thread is ending: keep nothing more
};
constinit thread_local Lists lists;

struct Releaser {
    bool ready = true;
    ~Releaser() {
        lists.closed = true;
        for (std::size_t c = 0; c < kClasses; ++c) {
            while (FreeBlock* b = lists.heads[c]) {
                lists.heads[c] = b->next;
                ::operator delete(b);
            }
            lists.kept[c] = 0;
        }
    }
};
thread_local Releaser releaser;

}  // namespace
#endif

void* allocate(std::size_t bytes) {
#ifndef MV_POOL_PASS_THROUGH
    if (bytes <= kMaxPooled) {
        const std::size_t c = classOf(bytes);
        if (FreeBlock* b = lists.heads[c]) {
            lists.heads[c] = b->next;
            --lists.kept[c];
            return b;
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
        if (!lists.closed) {
            if (!lists.armed) {
                // Reading it makes the thread construct the releaser and register its destructor.
                lists.armed = releaser.ready;
            }
            const std::size_t c = classOf(bytes);
            auto* b = static_cast<FreeBlock*>(p);
            b->next = lists.heads[c];
            lists.heads[c] = b;
            ++lists.kept[c];
            return;
        }
    }
#endif
    ::operator delete(p);
}

std::size_t keptBlocks(std::size_t bytes) {
#ifndef MV_POOL_PASS_THROUGH
    if (bytes <= kMaxPooled) {
        return lists.kept[classOf(bytes)];
    }
#endif
    (void)bytes;
    return 0;
}

}  // namespace mv::pool
