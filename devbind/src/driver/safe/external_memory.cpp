/*
 * Turns an opaque file descriptor into imported memory and then into a mapped device buffer.
 * Ownership moves along a chain: import_external_memory returns an ExternalMemory, and map_range
 * consumes it and stores it inside the MappedBuffer. A null counted reference (the context in one
 * type, the stream in the other) marks an empty value, so each release() tests it before touching
 * the driver. Teardown runs against the chain: the mapping is freed before the memory under it is
 * destroyed. Driver errors met on the way down cannot be returned, so they are recorded on the
 * context.
 */
#include "devbind/src/driver/safe/external_memory.h"

#include "devbind/src/driver/result/external_memory.h"
#include "devbind/src/driver/result/memory.h"

#include <unistd.h>
#include <utility>

namespace devbind::driver::safe {

Result<ExternalMemory> import_external_memory(const CudaContext& context,
                                              std::int32_t file_descriptor, std::uint64_t size) {
    // Until the driver has taken the descriptor, nobody but this function can close it.
    if (auto bound = context.bind_to_thread(); bound.is_err()) {
        ::close(file_descriptor);
        return rt::Err{*bound.err()};
    }
    auto imported =
        result::external_memory::import_external_memory_opaque_fd(file_descriptor, size);
    if (imported.is_err()) {
        ::close(file_descriptor);
        return rt::Err{*imported.err()};
    }
    return rt::Ok{ExternalMemory(CountedRef<CudaContext>::share(context), *imported.ok(), size,
                                 file_descriptor)};
}

ExternalMemory::ExternalMemory(CountedRef<CudaContext> context,
                               sys::CUexternalMemory driver_external_memory, std::uint64_t size,
                               std::int32_t file_descriptor) noexcept
    : context_(std::move(context)), driver_external_memory_(driver_external_memory), size_(size),
      file_descriptor_(file_descriptor) {}

// Moving context_ out is what empties the source, since release() tests only that; the other
// fields are reset so that the accessors of an empty value report null, 0 and -1.
ExternalMemory::ExternalMemory(ExternalMemory&& other) noexcept
    : context_(std::move(other.context_)),
      driver_external_memory_(std::exchange(other.driver_external_memory_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      file_descriptor_(std::exchange(other.file_descriptor_, -1)) {}

// After the swaps `taken` holds this object's former memory, and its destructor releases it on
// return. Self-assignment ends with the value back in place and `taken` empty.
ExternalMemory& ExternalMemory::operator=(ExternalMemory&& other) noexcept {
    ExternalMemory taken(std::move(other));
    std::swap(context_, taken.context_);
    std::swap(driver_external_memory_, taken.driver_external_memory_);
    std::swap(size_, taken.size_);
    std::swap(file_descriptor_, taken.file_descriptor_);
    return *this;
}

ExternalMemory::~ExternalMemory() {
    release();
}

void ExternalMemory::release() noexcept {
    if (!context_) {
        return;
    }
    // The destroy goes ahead also when the bind failed.
    context_->bind_for_release();
    if (auto destroyed = result::external_memory::destroy_external_memory(driver_external_memory_);
        destroyed.is_err()) {
        context_->record_error(*destroyed.err());
    }
    driver_external_memory_ = nullptr;
    // The context reference goes last: the destroy and record_error above both need it, and
    // clearing it makes a second release() a no-op.
    context_.reset();
}

Result<MappedBuffer> ExternalMemory::map_range(std::size_t start, std::size_t end,
                                               rt::Location where) && {
    // Taken over: released on every way out, an unrecoverable failure included.
    ExternalMemory memory(std::move(*this));
    // Each bound is checked against the size alone, never against the other, and may equal it.
    // With a size of 4096, 1024..3072 maps 2048 bytes, and 3072..1024 passes both checks as an
    // empty range.
    if (!(static_cast<std::uint64_t>(start) <= memory.size_)) {
        rt::panic("assertion failed: range.start as u64 <= self.size", where);
    }
    if (!(static_cast<std::uint64_t>(end) <= memory.size_)) {
        rt::panic("assertion failed: range.end as u64 <= self.size", where);
    }
    // The comparison comes first because the subtraction is unsigned: 1024 - 3072 would wrap to a
    // huge length.
    const std::size_t len = end < start ? 0 : end - start;
    auto mapped =
        result::external_memory::get_mapped_buffer(memory.driver_external_memory_, start, len);
    if (mapped.is_err()) {
        return rt::Err{*mapped.err()};
    }
    const sys::CUdeviceptr device_ptr = *mapped.ok();
    auto event = memory.context_->new_event();
    // No MappedBuffer owns the mapping yet, so it has to be freed by hand here; `memory` then
    // destroys the import as it leaves scope.
    if (event.is_err()) {
        // The event's error is the one returned; a failed free is kept for later.
        if (auto freed = result::memory_free(device_ptr); freed.is_err()) {
            memory.context_->record_error(*freed.err());
        }
        return rt::Err{*event.err()};
    }
    // Fetched before the return expression, which moves `memory` and with it the context reference
    // this call goes through.
    CountedRef<CudaStream> stream = memory.context_->default_stream();
    return rt::Ok{MappedBuffer(std::move(memory), std::move(*event.ok()), std::move(stream),
                               device_ptr, len)};
}

Result<MappedBuffer> ExternalMemory::map_all(rt::Location where) && {
    const auto size = static_cast<std::size_t>(size_);
    return std::move(*this).map_range(0, size, where);
}

MappedBuffer::MappedBuffer(ExternalMemory external_memory, CudaEvent event,
                           CountedRef<CudaStream> stream, sys::CUdeviceptr device_ptr,
                           std::size_t len) noexcept
    : external_memory_(std::move(external_memory)), event_(std::move(event)),
      stream_(std::move(stream)), device_ptr_(device_ptr), len_(len) {}

MappedBuffer::MappedBuffer(MappedBuffer&& other) noexcept
    : external_memory_(std::move(other.external_memory_)), event_(std::move(other.event_)),
      stream_(std::move(other.stream_)), device_ptr_(std::exchange(other.device_ptr_, 0)),
      len_(std::exchange(other.len_, 0)) {}

MappedBuffer& MappedBuffer::operator=(MappedBuffer&& other) noexcept {
    MappedBuffer taken(std::move(other));
    std::swap(external_memory_, taken.external_memory_);
    std::swap(event_, taken.event_);
    std::swap(stream_, taken.stream_);
    std::swap(device_ptr_, taken.device_ptr_);
    std::swap(len_, taken.len_);
    return *this;
}

MappedBuffer::~MappedBuffer() {
    release();
}

void MappedBuffer::release() noexcept {
    if (!stream_) {
        return;
    }
    // Borrowed through external_memory_, which therefore has to be the last member let go below.
    const CudaContext& context = *external_memory_.context();
    context.bind_for_release();
    // The stream is told to wait for the buffer's event before the free. A failure of either step
    // is recorded and does not stop the next one.
    if (auto waited = stream_->wait(event_); waited.is_err()) {
        context.record_error(*waited.err());
    }
    if (auto freed = result::memory_free(device_ptr_); freed.is_err()) {
        context.record_error(*freed.err());
    }
    device_ptr_ = 0;
    // The event, then the stream handle, then the memory mapped from.
    { CudaEvent released(std::move(event_)); }
    // Left to the destructor, the members would go in reverse order of declaration, the stream
    // handle before the event.
    stream_.reset();
    { ExternalMemory released(std::move(external_memory_)); }
}

} // namespace devbind::driver::safe
