// The shared allocator of the scripted plug-in: the process's allocator, with each release
// noted.
#include "qev-binary/tests/scripted/scripted_state.h"
#include "rt/allocator.h"

#include <cstdlib>

extern "C" void* qev_alloc(std::size_t size, std::size_t) {
    return std::malloc(size);
}

extern "C" void* qev_realloc(void* ptr, std::size_t, std::size_t, std::size_t new_size) {
    return std::realloc(ptr, new_size);
}

extern "C" void qev_dealloc(void* ptr, std::size_t size, std::size_t) {
    qev_scripted_state.record(qev::testing::Event::Kind::release_block, size);
    std::free(ptr);
}
