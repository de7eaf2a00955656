#pragma once
// Counts the global allocations made while `counting` is up, for the checks that a steady frame
// allocates nothing. It replaces the global operator new and delete, so include it in exactly one
// source file of a test or benchmark program.
#include <atomic>
#include <cstdlib>
#include <new>

namespace mv::allocations {
inline std::atomic<bool> counting{false};
inline std::atomic<long> count{0};

inline void* counted(std::size_t n) {
    if (counting.load(std::memory_order_relaxed)) count.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace mv::allocations

void* operator new(std::size_t n) {
    return mv::allocations::counted(n);
}
void* operator new[](std::size_t n) {
    return mv::allocations::counted(n);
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
// The non-throwing forms too (std::stable_sort's buffer uses them): every block these operators hand
// out comes from malloc, so that the deletes above may free it.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return mv::allocations::counted(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return mv::allocations::counted(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
