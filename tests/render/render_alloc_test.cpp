// A steady frame of the same scene must not allocate: the renderer reuses its buffers and caches.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "platform/scene.h"
#include "render/bench.h"
#include "render/offscreen.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace mv {
namespace {

TEST(RenderAllocations, SteadyFrameAllocatesNothing) {
    Scene scene;
    buildRenderBenchScene(scene);
    OffscreenTarget target(360, 640);
    target.render(scene);  // fills the caches and sizes the buffers
    target.render(scene);
    const long before = g_allocations.load();
    for (int i = 0; i < 5; ++i) target.render(scene);
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_GT(target.sceneRenderer().stats().pieces, 200u);
}

}  // namespace
}  // namespace mv
