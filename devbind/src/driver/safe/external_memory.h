#pragma once
// Memory that another API exports as an opaque file descriptor, imported into a context and
// mapped as device memory. After a successful import the driver owns the descriptor; until then
// the import owns it, and closes it on every failure.
#include "devbind/src/driver/safe/core/context.h"
#include "devbind/src/driver/safe/core/event.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "rt/panic.h"

#include <cstddef>
#include <cstdint>

namespace devbind::driver::safe {

class MappedBuffer;

// Imported external memory, owned by one holder with a reference to its context. A moved-from
// value is empty and releases nothing.
class ExternalMemory {
public:
    ExternalMemory(ExternalMemory&& other) noexcept;
    ExternalMemory& operator=(ExternalMemory&& other) noexcept;
    ExternalMemory(const ExternalMemory&) = delete;
    ExternalMemory& operator=(const ExternalMemory&) = delete;
    ~ExternalMemory();

    // Maps bytes start..end (none when end < start) as device memory; the mapping keeps this
    // memory until it goes. A bound beyond the size is an unrecoverable failure. On a failure
    // the memory is released.
    Result<MappedBuffer> map_range(std::size_t start, std::size_t end,
                                   rt::Location where = rt::Location::current()) &&;
    Result<MappedBuffer> map_all(rt::Location where = rt::Location::current()) &&;

    const CountedRef<CudaContext>& context() const noexcept { return context_; }
    sys::CUexternalMemory driver_external_memory() const noexcept {
        return driver_external_memory_;
    }
    std::uint64_t size() const noexcept { return size_; }
    std::int32_t file_descriptor() const noexcept { return file_descriptor_; }

private:
    friend Result<ExternalMemory> import_external_memory(const CudaContext& context,
                                                         std::int32_t file_descriptor,
                                                         std::uint64_t size);

    ExternalMemory(CountedRef<CudaContext> context, sys::CUexternalMemory driver_external_memory,
                   std::uint64_t size, std::int32_t file_descriptor) noexcept;
    void release() noexcept;

    CountedRef<CudaContext> context_;
    sys::CUexternalMemory driver_external_memory_;
    std::uint64_t size_;
    // Owned by the driver: never closed here.
    std::int32_t file_descriptor_;
};

// Takes `file_descriptor` over and imports `size` bytes of it as an opaque descriptor.
Result<ExternalMemory> import_external_memory(const CudaContext& context,
                                              std::int32_t file_descriptor, std::uint64_t size);

// A mapped range of external memory: device memory like any other, on the context's default
// stream. A moved-from value is empty and releases nothing.
class MappedBuffer {
public:
    MappedBuffer(MappedBuffer&& other) noexcept;
    MappedBuffer& operator=(MappedBuffer&& other) noexcept;
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    ~MappedBuffer();

    const ExternalMemory& external_memory() const noexcept { return external_memory_; }
    const CudaEvent& event() const noexcept { return event_; }
    const CountedRef<CudaStream>& stream() const noexcept { return stream_; }
    sys::CUdeviceptr device_ptr() const noexcept { return device_ptr_; }
    std::size_t len() const noexcept { return len_; }

private:
    friend class ExternalMemory;

    MappedBuffer(ExternalMemory external_memory, CudaEvent event, CountedRef<CudaStream> stream,
                 sys::CUdeviceptr device_ptr, std::size_t len) noexcept;
    void release() noexcept;

    ExternalMemory external_memory_;
    CudaEvent event_;
    CountedRef<CudaStream> stream_;
    sys::CUdeviceptr device_ptr_;
    std::size_t len_;
};

} // namespace devbind::driver::safe
