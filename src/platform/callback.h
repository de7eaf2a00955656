#pragma once
// A callable kept for later (a delayed action, a tween's end action), like std::function but with room
// inside for the closures the game writes: std::function keeps only 16 bytes in place, so a lambda
// holding `this` and two references, or another callback, took a trip to the global allocator every
// time a bullet landed or a turn closed. Larger closures take their room from the block pool.
#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/block_pool.h"

namespace mv {

template <class Signature, std::size_t Room = 48>
class SmallFunction;

template <class R, class... Args, std::size_t Room>
class SmallFunction<R(Args...), Room> {
  public:
    SmallFunction() noexcept = default;
    SmallFunction(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)

    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, SmallFunction> && std::is_invocable_r_v<R, D&, Args...>>>
    SmallFunction(F&& f) {  // NOLINT(google-explicit-constructor): any callable, as std::function
        // An empty function or null pointer makes an empty callback (a function named as such is never
        // null).
        if constexpr ((std::is_pointer_v<D> && !std::is_function_v<std::remove_reference_t<F>>) ||
                      std::is_member_pointer_v<D> || IsStdFunction<D>::value) {
            if (!f) return;
        }
        if constexpr (fitsInside<D>()) {
            ::new (static_cast<void*>(room_)) D(std::forward<F>(f));
            ops_ = &inlineOps<D>;
        } else {
            static_assert(alignof(D) <= pool::kGrain, "the pool's blocks are aligned to kGrain bytes");
            void* p = pool::allocate(sizeof(D));
            try {
                ::new (p) D(std::forward<F>(f));
            } catch (...) {
                pool::deallocate(p, sizeof(D));
                throw;
            }
            *reinterpret_cast<void**>(room_) = p;
            ops_ = &outsideOps<D>;
        }
    }

    SmallFunction(const SmallFunction& o) {
        if (o.ops_) {
            o.ops_->copy(o.room_, room_);
            ops_ = o.ops_;
        }
    }
    SmallFunction(SmallFunction&& o) noexcept {
        if (o.ops_) {
            o.ops_->move(o.room_, room_);
            ops_ = o.ops_;
            o.ops_ = nullptr;
        }
    }
    SmallFunction& operator=(const SmallFunction& o) {
        if (this != &o) {
            SmallFunction copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    SmallFunction& operator=(SmallFunction&& o) noexcept {
        if (this != &o) {
            reset();
            if (o.ops_) {
                o.ops_->move(o.room_, room_);
                ops_ = o.ops_;
                o.ops_ = nullptr;
            }
        }
        return *this;
    }
    SmallFunction& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    ~SmallFunction() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }
    friend bool operator==(const SmallFunction& f, std::nullptr_t) noexcept { return !f.ops_; }

    R operator()(Args... args) const {
        if (!ops_) throw std::bad_function_call();
        return ops_->call(const_cast<unsigned char*>(room_), std::forward<Args>(args)...);
    }

  private:
    template <class T>
    struct IsStdFunction : std::false_type {};
    template <class S>
    struct IsStdFunction<std::function<S>> : std::true_type {};

    struct Ops {
        R (*call)(void* room, Args&&... args);
        void (*copy)(const void* from, void* to);
        void (*move)(void* from, void* to) noexcept;  // leaves `from` destroyed
        void (*destroy)(void* room) noexcept;
    };

    template <class D>
    static constexpr bool fitsInside() {
        return sizeof(D) <= Room && alignof(D) <= alignof(std::max_align_t) &&
               std::is_nothrow_move_constructible_v<D>;
    }

    template <class D>
    static D& inside(void* room) {
        return *std::launder(reinterpret_cast<D*>(room));
    }
    template <class D>
    static D*& outside(void* room) {
        return *reinterpret_cast<D**>(room);
    }

    template <class D>
    static constexpr Ops inlineOps{
        [](void* room, Args&&... args) -> R { return std::invoke(inside<D>(room), std::forward<Args>(args)...); },
        [](const void* from, void* to) { ::new (to) D(inside<D>(const_cast<void*>(from))); },
        [](void* from, void* to) noexcept {
            ::new (to) D(std::move(inside<D>(from)));
            inside<D>(from).~D();
        },
        [](void* room) noexcept { inside<D>(room).~D(); },
    };

    template <class D>
    static constexpr Ops outsideOps{
        [](void* room, Args&&... args) -> R { return std::invoke(*outside<D>(room), std::forward<Args>(args)...); },
        [](const void* from, void* to) {
            static_assert(alignof(D) <= pool::kGrain, "the pool's blocks are aligned to kGrain bytes");
            void* p = pool::allocate(sizeof(D));
            try {
                ::new (p) D(*outside<D>(const_cast<void*>(from)));
            } catch (...) {
                pool::deallocate(p, sizeof(D));
                throw;
            }
            outside<D>(to) = static_cast<D*>(p);
        },
        [](void* from, void* to) noexcept { outside<D>(to) = outside<D>(from); },
        [](void* room) noexcept {
            D* d = outside<D>(room);
            d->~D();
            pool::deallocate(d, sizeof(D));
        },
    };

    void reset() noexcept {
        if (ops_) {
            const Ops* ops = ops_;
            ops_ = nullptr;
            ops->destroy(room_);
        }
    }

    alignas(std::max_align_t) unsigned char room_[Room]{};
    const Ops* ops_ = nullptr;
};

// What the scene keeps to run later: a delayed action, an end action.
using Callback = SmallFunction<void()>;

}  // namespace mv
