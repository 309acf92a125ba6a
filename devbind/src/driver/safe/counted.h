#pragma once
// Counted shared blocks: the form in which contexts, streams and modules live and cross the host
// interface. One heap block holds the strong count, the weak count (1 while the block lives) and
// then the object; a reference is the block's address. The host takes and gives back references
// with its own build of this header, so the layout and the release rule below are shared.
#include "rt/allocator.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace devbind::driver::safe {

template <class T>
struct CountedBlock {
    std::atomic<std::uint64_t> strong;
    std::atomic<std::uint64_t> weak;
    T object;
};

// One owning reference to a counted block. Move-only: a second reference is taken with clone(),
// so every count change is visible at the call site. A moved-from reference is empty and its
// destructor does nothing.
template <class T>
class CountedRef {
    static_assert(std::is_nothrow_destructible_v<T>, "a release never fails");
    static_assert(alignof(T) <= 8, "the object sits at byte 16 of an 8-aligned block");

public:
    // A new block with both counts 1. T's constructor may be private if it befriends CountedRef.
    template <class... Args>
    static CountedRef make(Args&&... args) {
        // The shared allocator: the host may give back the last reference, or make the block.
        void* memory = qev_alloc(sizeof(CountedBlock<T>), alignof(CountedBlock<T>));
        try {
            return CountedRef(::new (memory)
                                  CountedBlock<T>{{1}, {1}, T(std::forward<Args>(args)...)});
        } catch (...) {
            free_block(memory);
            throw;
        }
    }

    // Takes over the reference that `block` stands for; the counts are not touched.
    static CountedRef from_raw(CountedBlock<T>* block) noexcept { return CountedRef(block); }

    // Hands the reference over as the block's address; the counts are not touched.
    CountedBlock<T>* into_raw() && noexcept { return std::exchange(block_, nullptr); }

    // An empty reference, like a moved-from one.
    constexpr CountedRef() noexcept = default;

    CountedRef(CountedRef&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    CountedRef& operator=(CountedRef&& other) noexcept {
        CountedRef taken(std::move(other));
        std::swap(block_, taken.block_);
        return *this;
    }
    CountedRef(const CountedRef&) = delete;
    CountedRef& operator=(const CountedRef&) = delete;
    ~CountedRef() { reset(); }

    // A new reference to the block that holds `object`. Every T that befriends CountedRef lives
    // in a block, as make() is the only way to construct one.
    static CountedRef share(const T& object) noexcept {
        static_assert(std::is_standard_layout_v<CountedBlock<T>>);
        auto* block = reinterpret_cast<CountedBlock<T>*>(
            reinterpret_cast<std::byte*>(const_cast<T*>(&object)) -
            offsetof(CountedBlock<T>, object));
        block->strong.fetch_add(1, std::memory_order_relaxed);
        return CountedRef(block);
    }

    // A second reference to the same block. Relaxed: the new reference is made from one that is
    // held, so the block cannot go away meanwhile.
    CountedRef clone() const noexcept {
        block_->strong.fetch_add(1, std::memory_order_relaxed);
        return CountedRef(block_);
    }

    // Gives the reference back now; the reference is empty afterwards.
    void reset() noexcept {
        CountedBlock<T>* block = std::exchange(block_, nullptr);
        if (block == nullptr) {
            return;
        }
        // Release, so that this holder's writes happen before the object's release; the acquire
        // fence then lets the releasing thread see every other holder's writes.
        if (block->strong.fetch_sub(1, std::memory_order_release) != 1) {
            return;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        block->object.~T();
        if (block->weak.fetch_sub(1, std::memory_order_release) == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);
            free_block(block);
        }
    }

    T& operator*() const noexcept { return block_->object; }
    T* operator->() const noexcept { return &block_->object; }
    CountedBlock<T>* block() const noexcept { return block_; }
    explicit operator bool() const noexcept { return block_ != nullptr; }

    // Frees a block whose object is gone; also for a host-side weak holder giving its count back.
    static void free_block(void* block) noexcept {
        qev_dealloc(block, sizeof(CountedBlock<T>), alignof(CountedBlock<T>));
    }

private:
    explicit CountedRef(CountedBlock<T>* block) noexcept : block_(block) {}

    CountedBlock<T>* block_ = nullptr;
};

} // namespace devbind::driver::safe
