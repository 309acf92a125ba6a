#include "rt/allocator.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Alignments that the C allocator gives every block anyway.
bool malloc_suffices(std::size_t align) noexcept {
    return align <= alignof(std::max_align_t);
}

[[noreturn]] void allocation_failed(std::size_t size) noexcept {
    std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
    std::abort();
}

// The C allocator may answer a request for 0 bytes with null, which would read as a failure.
std::size_t at_least_one(std::size_t size) noexcept {
    return size == 0 ? 1 : size;
}

} // namespace

extern "C" void* qev_alloc(std::size_t size, std::size_t align) {
    void* block = nullptr;
    if (malloc_suffices(align)) {
        block = std::malloc(at_least_one(size));
    } else if (posix_memalign(&block, align, at_least_one(size)) != 0) {
        block = nullptr;
    }
    if (block == nullptr)
        allocation_failed(size);
    return block;
}

extern "C" void* qev_realloc(void* ptr, std::size_t old_size, std::size_t align,
                             std::size_t new_size) {
    if (malloc_suffices(align)) {
        void* block = std::realloc(ptr, at_least_one(new_size));
        if (block == nullptr)
            allocation_failed(new_size);
        return block;
    }
    // The C allocator cannot resize with an alignment: move the bytes to a new block.
    void* block = qev_alloc(new_size, align);
    std::memcpy(block, ptr, old_size < new_size ? old_size : new_size);
    std::free(ptr);
    return block;
}

extern "C" void qev_dealloc(void* ptr, std::size_t, std::size_t) {
    std::free(ptr);
}
