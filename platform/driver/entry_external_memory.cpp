// External memory: importing an opaque file descriptor, mapping ranges of it as device
// memory (freed with cuMemFree_v2 like any allocation) and destroying it.
#include "platform/driver/destroy_handle.h"
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"
#include "platform/driver/raw_value.h"

#include <algorithm>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using standin::Call;
using standin::entry;

namespace {

constexpr unsigned int kDedicatedFlag = 1; // CUDA_EXTERNAL_MEMORY_DEDICATED

bool all_zero(const unsigned int (&words)[16]) {
    return std::all_of(std::begin(words), std::end(words), [](unsigned int w) { return w == 0; });
}

// Checks the description before anything is stored. Each refusal sets call.detail, since four
// different mistakes share CUDA_ERROR_INVALID_VALUE.
CUresult check_import(Call& call, const CUDA_EXTERNAL_MEMORY_HANDLE_DESC& description) {
    if (standin::raw_value(description.type) != CU_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD) {
        call.detail = "only opaque file descriptors can be imported";
        return CUDA_ERROR_NOT_SUPPORTED;
    }
    // Bit 0 is the one flag accepted: flags of 1 pass and 2 is refused.
    if ((description.flags & ~kDedicatedFlag) || !all_zero(description.reserved)) {
        call.detail = "unknown flags or reserved words set";
        return CUDA_ERROR_INVALID_VALUE;
    }
    if (description.size == 0) {
        call.detail = "zero bytes";
        return CUDA_ERROR_INVALID_VALUE;
    }
    struct stat file {};
    // fstat does two jobs: it fails if the descriptor is not open, and it gives the file size for
    // the next check.
    if (description.handle.fd < 0 || ::fstat(description.handle.fd, &file) != 0) {
        call.detail = "not an open file descriptor";
        return CUDA_ERROR_INVALID_VALUE;
    }
    // The sign is tested first, because a negative st_size cast to unsigned would look like an
    // enormous file. A file of 4096 bytes passes for a size of 4096 and fails for 4097. Later
    // mappings are bounded by this size, and touching pages past the end of a file raises a
    // signal.
    if (file.st_size < 0 || static_cast<std::uint64_t>(file.st_size) < description.size) {
        call.detail = "the file is shorter than the size";
        return CUDA_ERROR_INVALID_VALUE;
    }
    return CUDA_SUCCESS;
}

// A mapping of bytes offset..offset+size of the file, of its own.
CUresult map_file(Call& call, int fd, std::uint64_t offset, std::uint64_t size,
                  CUdeviceptr* address, std::shared_ptr<void>* backing) {
    // mmap takes only offsets that are multiples of the page size, so the mapping starts at the
    // page boundary at or below offset, and the address handed out is moved forward by the
    // difference.
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page;
    // The length grows by the bytes skipped at the front. With 4096-byte pages, offset 5000 and
    // size 100, start is 4096, length is 1004 and the address is base + 904. The deleter keeps
    // this length and the base, because munmap must be given the whole mapping and not the range
    // the caller asked for.
    const std::size_t length = size + (offset - start);
    void* base =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(start));
    // mmap signals failure with MAP_FAILED, which is not a null pointer.
    if (base == MAP_FAILED) {
        call.detail = "the file cannot be mapped";
        return CUDA_ERROR_OUT_OF_MEMORY;
    }
    *backing = std::shared_ptr<void>(base, [length](void* mapped) { ::munmap(mapped, length); });
    *address = reinterpret_cast<CUdeviceptr>(base) + (offset - start);
    return CUDA_SUCCESS;
}

} // namespace

extern "C" CUresult cuImportExternalMemory(CUexternalMemory* extMem_out,
                                           const CUDA_EXTERNAL_MEMORY_HANDLE_DESC* memHandleDesc) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = call.state.current_context(&context))
                return r;
            if (!extMem_out || !memHandleDesc)
                return CUDA_ERROR_INVALID_VALUE;
            // On a failure the descriptor stays the caller's.
            if (const CUresult r = check_import(call, *memHandleDesc))
                return r;
            auto memory = std::make_unique<standin::ExternalMemory>();
            memory->context = context;
            // After a successful import the descriptor is no longer the caller's to close. It has
            // to stay open because mmap is called on it later, for each mapped buffer.
            memory->fd = memHandleDesc->handle.fd;
            memory->size = memHandleDesc->size;
            *extMem_out = standin::as_handle<CUexternalMemory>(
                call.state.external_memories.add(std::move(memory)));
            return CUDA_SUCCESS;
        },
        extMem_out, memHandleDesc);
}

extern "C" CUresult
cuExternalMemoryGetMappedBuffer(CUdeviceptr* devPtr, CUexternalMemory extMem,
                                const CUDA_EXTERNAL_MEMORY_BUFFER_DESC* bufferDesc) {
    return entry(
        __func__,
        [&](Call& call) {
            // No current context is asked for here; the context that imported the memory has to be
            // active instead.
            if (!call.state.initialized)
                return CUDA_ERROR_NOT_INITIALIZED;
            const standin::ExternalMemory* memory = call.state.external_memories.find(extMem);
            if (!memory) {
                call.detail = "no such external memory";
                return CUDA_ERROR_INVALID_HANDLE;
            }
            if (!memory->context->active())
                return CUDA_ERROR_INVALID_CONTEXT;
            if (!devPtr || !bufferDesc || bufferDesc->flags || !all_zero(bufferDesc->reserved))
                return CUDA_ERROR_INVALID_VALUE;
            const std::uint64_t offset = bufferDesc->offset;
            const std::uint64_t size = bufferDesc->size;
            // Written as a subtraction because offset + size could wrap round. The second test
            // guarantees that memory->size - offset does not go below zero. For 8192 bytes of
            // memory, offset 4096 with size 4096 passes and size 4097 is refused.
            if (size == 0 || offset > memory->size || size > memory->size - offset) {
                call.detail = "the range lies outside the external memory";
                return CUDA_ERROR_INVALID_VALUE;
            }
            CUdeviceptr address = 0;
            std::shared_ptr<void> backing;
            if (const CUresult r = map_file(call, memory->fd, offset, size, &address, &backing))
                return r;
            // The buffer belongs to the device of the importing context, whichever context is
            // current.
            standin::Device& device = *call.state.devices[memory->context->device];
            // Hands the mapping over to the device memory. The shared pointer carries the munmap,
            // so the pages stay mapped for as long as a copy of it is held. The file descriptor
            // plays no part in that.
            device.memory.adopt(address, size, *memory->context, std::move(backing));
            *devPtr = address;
            return CUDA_SUCCESS;
        },
        devPtr, extMem, bufferDesc);
}

// Closes the descriptor; buffers mapped from it stay until they are freed.
extern "C" CUresult cuDestroyExternalMemory(CUexternalMemory extMem) {
    return entry(
        __func__,
        [&](Call& call) {
            return standin::destroy_handle(call, call.state.external_memories, extMem,
                                           CUDA_ERROR_INVALID_HANDLE, "no such external memory");
        },
        extMem);
}
