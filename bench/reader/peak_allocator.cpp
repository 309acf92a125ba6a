// The shared allocator's three entry points and the global operator new and delete, on the C
// allocator as the real ones are, keeping count of what is held and of its peak.
#include "bench/reader/peak_allocator.h"

#include "rt/allocator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace {

std::size_t held = 0;
std::size_t peak = 0;

void* counted(void* block, std::size_t size) {
    if (block == nullptr) {
        std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
        std::abort();
    }
    held += malloc_usable_size(block);
    peak = std::max(peak, held);
    return block;
}

void release(void* block) noexcept {
    if (block != nullptr) {
        held -= malloc_usable_size(block);
        std::free(block);
    }
}

std::size_t at_least_one(std::size_t size) noexcept {
    return size == 0 ? 1 : size;
}

void* aligned(std::size_t size, std::size_t align) {
    void* block = nullptr;
    if (align <= alignof(std::max_align_t)) {
        block = std::malloc(at_least_one(size));
    } else if (posix_memalign(&block, align, at_least_one(size)) != 0) {
        block = nullptr;
    }
    return counted(block, size);
}

} // namespace

namespace qev_bench {

std::size_t bytes_held() noexcept {
    return held;
}

std::size_t peak_bytes_held() noexcept {
    return peak;
}

void restart_peak() noexcept {
    peak = held;
}

} // namespace qev_bench

extern "C" void* qev_alloc(std::size_t size, std::size_t align) {
    return aligned(size, align);
}

extern "C" void* qev_realloc(void* ptr, std::size_t old_size, std::size_t align,
                             std::size_t new_size) {
    // A move to a new block, as a resize that cannot grow in place makes: both are held at once.
    void* block = aligned(new_size, align);
    std::memcpy(block, ptr, std::min(old_size, new_size));
    release(ptr);
    return block;
}

extern "C" void qev_dealloc(void* ptr, std::size_t, std::size_t) {
    release(ptr);
}

void* operator new(std::size_t size) {
    return counted(std::malloc(at_least_one(size)), size);
}

void* operator new[](std::size_t size) {
    return counted(std::malloc(at_least_one(size)), size);
}

void operator delete(void* block) noexcept {
    release(block);
}

void operator delete[](void* block) noexcept {
    release(block);
}

void operator delete(void* block, std::size_t) noexcept {
    release(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    release(block);
}
