#pragma once
// The global operator new and delete, replaced so that allocation_counter.h can count. Include this in
// exactly one source file of a test or benchmark program; other files of the same program include
// allocation_counter.h alone.
#include <cstdlib>
#include <new>

#include "support/allocation_counter.h"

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
