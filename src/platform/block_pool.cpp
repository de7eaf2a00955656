#include "platform/block_pool.h"

#include <algorithm>
#include <array>
#include <mutex>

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

// A class whose list runs dry gets a whole slab of blocks at once, so that a game reaching a new
// busiest moment (more sparks, more trail marks than ever before) makes one global allocation for
// many blocks instead of one for each.
constexpr std::size_t kSlabBytes = 16 * 1024;

// Each thread keeps its own lists: the balance lab plays a game on every core at once, and one shared
// list (even behind a spin lock) made those games wait on each other for every bullet. A block freed
// on another thread than the one that made it simply joins that thread's lists. Slabs are never handed
// back to the global allocator (a block of one may outlive the thread that carved it); when a thread
// ends, a second thread-local object moves its kept blocks to the spares below, which threads that run
// dry take first, and marks the lists closed, so that whatever is freed after that (objects destroyed
// while the program exits) goes to the spares too.
struct Lists {
    std::array<FreeBlock*, kClasses> heads{};
    std::array<std::size_t, kClasses> kept{};
    std::array<std::size_t, kClasses> carved{};  // blocks this thread has cut from its own slabs
    bool armed = false;   // the releaser below is registered for this thread
    bool closed = false;  // the thread is ending: keep nothing more
};
constinit thread_local Lists lists;

struct Spares {
    std::mutex lock;
    std::array<FreeBlock*, kClasses> heads{};
    std::array<std::size_t, kClasses> kept{};
};
Spares& spares() {
    static Spares* const s = new Spares;  // never destroyed: threads end after static destructors
    return *s;
}

void giveToSpares(FreeBlock* first, FreeBlock* last, std::size_t count, std::size_t c) {
    Spares& s = spares();
    std::lock_guard<std::mutex> hold(s.lock);
    last->next = s.heads[c];
    s.heads[c] = first;
    s.kept[c] += count;
}

struct Releaser {
    bool ready = true;
    ~Releaser() {
        lists.closed = true;
        for (std::size_t c = 0; c < kClasses; ++c) {
            FreeBlock* first = lists.heads[c];
            if (!first) continue;
            FreeBlock* last = first;
            while (last->next) last = last->next;
            giveToSpares(first, last, lists.kept[c], c);
            lists.heads[c] = nullptr;
            lists.kept[c] = 0;
        }
    }
};
thread_local Releaser releaser;

void arm() {
    // Reading it makes the thread construct the releaser and register its destructor.
    if (!lists.armed) lists.armed = releaser.ready;
}

// Adds a new slab's blocks to the list of class `c`.
void carveSlab(std::size_t c) {
    arm();
    const std::size_t bytes = classBytes(c);
    const std::size_t n = std::max<std::size_t>(1, kSlabBytes / bytes);
    // The global allocator aligns every block to at least kGrain bytes; blocks are multiples of it.
    auto* slab = static_cast<unsigned char*>(::operator new(n * bytes));
    for (std::size_t i = n; i-- > 0;) {
        auto* b = reinterpret_cast<FreeBlock*>(slab + i * bytes);
        b->next = lists.heads[c];
        lists.heads[c] = b;
    }
    lists.kept[c] += n;
    lists.carved[c] += n;
}

// Fills the empty list of class `c`: with the spares of threads that ended, or else with a new slab.
void refill(std::size_t c) {
    arm();
    {
        Spares& s = spares();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.heads[c]) {
            lists.heads[c] = s.heads[c];
            lists.kept[c] = s.kept[c];
            s.heads[c] = nullptr;
            s.kept[c] = 0;
            return;
        }
    }
    carveSlab(c);
}

}  // namespace
#endif

void* allocate(std::size_t bytes) {
#ifndef MV_POOL_PASS_THROUGH
    if (bytes <= kMaxPooled) {
        const std::size_t c = classOf(bytes);
        if (!lists.heads[c]) refill(c);
        FreeBlock* b = lists.heads[c];
        lists.heads[c] = b->next;
        --lists.kept[c];
        return b;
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
        if (lists.closed) {
            giveToSpares(b, b, 1, c);
            return;
        }
        arm();
        b->next = lists.heads[c];
        lists.heads[c] = b;
        ++lists.kept[c];
        return;
    }
#endif
    ::operator delete(p);
}

void reserve(std::size_t bytes, std::size_t blocks) {
#ifndef MV_POOL_PASS_THROUGH
    if (bytes == 0 || bytes > kMaxPooled) return;
    const std::size_t c = classOf(bytes);
    while (lists.carved[c] < blocks) carveSlab(c);
#else
    (void)bytes;
    (void)blocks;
#endif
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
