/*
 * Retains a device's primary context, binds it to threads, and makes the streams, events and
 * modules that depend on it. An error stored by `record_error` is handed out by the next call that
 * checks for one, so a failure in a destructor or guard surfaces at a later, perhaps unrelated
 * call. Objects made here are given a counted reference to the context, and the destructor gives
 * the primary context back once the references are gone. The count of non-default streams decides
 * whether buffers wait on each other's events.
 */
#include "devbind/src/driver/safe/core/context.h"

#include "devbind/src/driver/safe/core/event.h"
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "devbind/src/driver/safe/unwrap.h"
#include "host-interface/host_interface.h"
#include "rt/result.h"
#include "rt/utf8.h"

#include <cstring>
#include <utility>

namespace devbind::driver::safe {

// Checks at compile time that `CudaContext` and its counted block are laid out like the `Qev`
// structs, so both descriptions fit the same memory. Moving a listed field on one side alone stops
// the build; change both together.
struct CudaContextLayout {
    using C = CudaContext;
    using H = QevCudaContext;
    // `offsetof` is fully defined for standard-layout types, so the checks below rest on this one.
    static_assert(std::is_standard_layout_v<C>);
    static_assert(sizeof(C) == sizeof(H) && alignof(C) == alignof(H));
    static_assert(offsetof(C, driver_context_) == offsetof(H, driver_context));
    static_assert(offsetof(C, ordinal_) == offsetof(H, ordinal));
    static_assert(offsetof(C, stream_count_) == offsetof(H, stream_count));
    static_assert(offsetof(C, device_memory_limit_) == offsetof(H, device_memory_limit));
    // Each in-use member begins with its lock, and the guarded value is expected 16 bytes further
    // in.
    static_assert(offsetof(C, device_memory_in_use_) == offsetof(H, device_memory_lock));
    static_assert(offsetof(C, device_memory_in_use_) + 16 == offsetof(H, device_memory_in_use));
    static_assert(offsetof(C, host_memory_in_use_) == offsetof(H, host_memory_lock));
    static_assert(offsetof(C, host_memory_in_use_) + 16 == offsetof(H, host_memory_in_use));
    static_assert(offsetof(C, device_) == offsetof(H, device));
    static_assert(offsetof(C, sticky_error_) == offsetof(H, sticky_error));
    static_assert(offsetof(C, event_tracking_) == offsetof(H, event_tracking));
    static_assert(offsetof(C, memory_tracking_) == offsetof(H, memory_tracking));
    static_assert(offsetof(C, async_alloc_supported_) == offsetof(H, async_alloc_supported));
    static_assert(sizeof(CountedBlock<C>) == sizeof(QevCudaContextBlock));
    static_assert(offsetof(CountedBlock<C>, object) == offsetof(QevCudaContextBlock, object));
    // A 64-bit atomic must be as large as a plain 64-bit integer and need no separate lock, or it
    // could not stand in for one.
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  sizeof(std::atomic<std::uint64_t>) == 8);
};

// Takes over one retain of the primary context, which the destructor releases. Event tracking
// starts on; memory tracking starts off, with limit 0.
CudaContext::CudaContext(sys::CUcontext driver_context, std::size_t ordinal, sys::CUdevice device,
                         bool async_alloc_supported) noexcept
    : driver_context_(driver_context), ordinal_(ordinal), stream_count_(0), device_memory_limit_(0),
      device_memory_in_use_(0), host_memory_in_use_(0), device_(device), sticky_error_(0),
      event_tracking_(true), memory_tracking_(false),
      async_alloc_supported_(async_alloc_supported) {}

// Once the primary context is retained, an error exit has to give it back: by hand while no object
// exists yet, through the destructor afterwards.
Result<CountedRef<CudaContext>> CudaContext::new_(std::size_t ordinal) {
    if (auto init = result::init(); init.is_err()) {
        return rt::Err{*init.err()};
    }
    auto device = result::device::get(static_cast<int>(ordinal));
    if (device.is_err()) {
        return rt::Err{*device.err()};
    }
    auto driver_context = result::primary_ctx::retain(*device.ok());
    if (driver_context.is_err()) {
        return rt::Err{*driver_context.err()};
    }
    auto pools = result::device::get_attribute(*device.ok(),
                                               sys::CU_DEVICE_ATTRIBUTE_MEMORY_POOLS_SUPPORTED);
    if (pools.is_err()) {
        (void)result::primary_ctx::release(*device.ok()); // the query's error is the one to report
        return rt::Err{*pools.err()};
    }
    // The attribute is a number, and a value above 0 counts as pool support. `free_buffer_memory`
    // later chooses its kind of free by this answer.
    auto context =
        CountedRef<CudaContext>::make(*driver_context.ok(), ordinal, *device.ok(), *pools.ok() > 0);
    // On failure the reference goes, and the release gives the primary context back.
    if (auto bound = context->bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    return rt::Ok{std::move(context)};
}

// Needs an initialised driver but no context, so there is no stored error to check.
Result<int> CudaContext::device_count() {
    if (auto init = result::init(); init.is_err()) {
        return rt::Err{*init.err()};
    }
    return result::device::get_count();
}

// A stored error is returned in place of the name. Taking it clears it, so the same call made
// again can succeed. The device handle is enough for the query, so nothing is bound.
Result<std::string> CudaContext::name() const {
    if (auto checked = check_err(); checked.is_err()) {
        return rt::Err{*checked.err()};
    }
    return result::device::get_name(device_);
}

Result<sys::CUuuid> CudaContext::uuid() const {
    if (auto checked = check_err(); checked.is_err()) {
        return rt::Err{*checked.err()};
    }
    return result::device::get_uuid(device_);
}

Result<int> CudaContext::attribute(sys::CUdevice_attribute attribute) const {
    if (auto checked = check_err(); checked.is_err()) {
        return rt::Err{*checked.err()};
    }
    return result::device::get_attribute(device_, attribute);
}

Result<void> CudaContext::check_err() const {
    // Reading and clearing are one exchange, so of several threads checking at once just one gets
    // the error. A stored code 2 is returned once and leaves 0, which the next check reports as
    // success.
    std::uint32_t pending = sticky_error_.exchange(0, std::memory_order_relaxed);
    if (pending != 0) {
        return rt::Err{DriverError(static_cast<sys::CUresult>(pending))};
    }
    return rt::Ok{};
}

// There is one slot, not a queue: an error stored before the previous one was taken replaces it.
void CudaContext::record_error(DriverError error) const noexcept {
    sticky_error_.store(static_cast<std::uint32_t>(error.code()), std::memory_order_relaxed);
}

// Skips the driver's set call if this context is already current on the thread. It leaves the
// stored error alone, so `bind_for_release` can use it without taking a pending error.
Result<void> CudaContext::make_current() const {
    auto current = result::ctx::get_current();
    if (current.is_err()) {
        return rt::Err{*current.err()};
    }
    if (*current.ok() == driver_context_) {
        return rt::Ok{};
    }
    return result::ctx::set_current(driver_context_);
}

// A stored error ends the call before the bind, so the thread's current context is then unchanged.
Result<void> CudaContext::bind_to_thread() const {
    if (auto checked = check_err(); checked.is_err()) {
        return checked;
    }
    return make_current();
}

// Binds where no error can be returned, so a failed bind is stored for a later check. With an
// error already pending the bind is skipped and that error stays in place.
void CudaContext::bind_for_release() const noexcept {
    // Looking without taking is the same as taking and putting back, without the window in
    // which a newer code stored by another thread would be overwritten.
    if (sticky_error_.load(std::memory_order_relaxed) != 0) {
        return;
    }
    if (auto bound = make_current(); bound.is_err()) {
        record_error(*bound.err());
    }
}

// The driver waits for whichever context is current on the thread, so this one has to be bound
// first. The same holds for `set_flags`.
Result<void> CudaContext::synchronize() const {
    if (auto bound = bind_to_thread(); bound.is_err()) {
        return bound;
    }
    return result::ctx::synchronize();
}

Result<void> CudaContext::set_blocking_synchronize() const {
    return set_flags(sys::CU_CTX_SCHED_BLOCKING_SYNC);
}

Result<void> CudaContext::set_flags(std::uint32_t flags) const {
    if (auto bound = bind_to_thread(); bound.is_err()) {
        return bound;
    }
    return result::ctx::set_flags(flags);
}

// The count covers streams from `new_stream`, not the default stream: it is 0 while the default
// stream works alone and 1 after the first `new_stream`.
bool CudaContext::is_in_multi_stream_mode() const noexcept {
    return stream_count_.load(std::memory_order_relaxed) != 0;
}

bool CudaContext::is_event_tracking() const noexcept {
    return event_tracking_.load(std::memory_order_relaxed);
}

void CudaContext::enable_event_tracking() noexcept {
    event_tracking_.store(true, std::memory_order_relaxed);
}

void CudaContext::disable_event_tracking() noexcept {
    event_tracking_.store(false, std::memory_order_relaxed);
}

// The limit is set by the first call; a later one returns at the exchange and its `limit` is
// dropped.
void CudaContext::enable_memory_tracking(std::uint64_t limit) noexcept {
    bool off = false;
    // One exchange, so that of two racing first calls only one writes its limit.
    if (!memory_tracking_.compare_exchange_strong(off, true, std::memory_order_release,
                                                  std::memory_order_relaxed)) {
        return;
    }
    device_memory_limit_.store(limit, std::memory_order_release);
}

bool CudaContext::is_memory_tracking() const noexcept {
    return memory_tracking_.load(std::memory_order_relaxed);
}

std::uint64_t CudaContext::device_memory_limit() const noexcept {
    return device_memory_limit_.load(std::memory_order_relaxed);
}

std::uint64_t CudaContext::get_host_memory_usage() const {
    return *host_memory_in_use_.read();
}

// Without `flags` the event is made with timing disabled, so events meant for
// `result::event::elapsed` need explicit flags that leave timing on.
Result<CudaEvent> CudaContext::new_event(std::optional<sys::CUevent_flags> flags) const {
    if (auto bound = bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    auto event = result::event::create(flags.value_or(sys::CU_EVENT_DISABLE_TIMING));
    if (event.is_err()) {
        return rt::Err{*event.err()};
    }
    return rt::Ok{CudaEvent(CountedRef<CudaContext>::share(*this), *event.ok())};
}

// The null driver stream is the driver's default stream. The stream count is not raised, so using
// it does not switch on multi-stream mode.
CountedRef<CudaStream> CudaContext::default_stream() const {
    return CountedRef<CudaStream>::make(CountedRef<CudaContext>::share(*this), nullptr, false);
}

// Uses the same null driver stream, so its work is ordered with that of `default_stream`; just the
// last argument differs.
CountedRef<CudaStream> CudaContext::fuel_check_stream() const {
    return CountedRef<CudaStream>::make(CountedRef<CudaContext>::share(*this), nullptr, true);
}

Result<CountedRef<CudaStream>> CudaContext::new_stream() const {
    if (auto bound = bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    // `before` is the count prior to the raise, so 0 means that this call switches multi-stream
    // mode on. Raising before the wait lets other threads' buffer operations follow the event
    // rules from here on.
    std::uint64_t before = stream_count_.fetch_add(1, std::memory_order_relaxed);
    // Work queued so far ran on the default stream alone, ordered by that stream; it must be
    // done before buffers start to rely on events for their order.
    if (before == 0 && is_event_tracking()) {
        if (auto synchronized = synchronize(); synchronized.is_err()) {
            stream_count_.fetch_sub(1, std::memory_order_relaxed);
            return rt::Err{*synchronized.err()};
        }
    }
    return make_stream();
}

// Creates the driver stream of a new non-default stream, whose count has been raised already;
// a failure gives the count back, so that a stream that never existed does not keep the
// context in multi-stream mode.
Result<CountedRef<CudaStream>> CudaContext::make_stream() const {
    // The driver does not order a non-blocking stream against the default stream, which is why
    // buffers need events between them.
    auto driver_stream = result::stream::create(sys::CU_STREAM_NON_BLOCKING);
    if (driver_stream.is_err()) {
        stream_count_.fetch_sub(1, std::memory_order_relaxed);
        return rt::Err{*driver_stream.err()};
    }
    return rt::Ok{CountedRef<CudaStream>::make(CountedRef<CudaContext>::share(*this),
                                               *driver_stream.ok(), false)};
}

// The form of `ptx` selects the loader. Malformed text or paths panic, while a driver failure
// comes back as an error.
Result<CountedRef<CudaModule>> CudaContext::load_module(Ptx ptx) const {
    if (auto bound = bind_to_thread(); bound.is_err()) {
        return rt::Err{*bound.err()};
    }
    const std::string& bytes = ptx.bytes();
    Result<sys::CUmodule> module = [&]() -> Result<sys::CUmodule> {
        switch (ptx.form()) {
        case Ptx::Form::image:
            return result::module::load_data(bytes.data());
        case Ptx::Form::source: {
            // The driver reads text up to the first NUL, so an inner one would silently cut the
            // source short. The image form skips this check, as binary data may contain zero
            // bytes.
            if (bytes.find('\0') != std::string::npos) {
                panic_unwrap_err();
            }
            return result::module::load_data(bytes.c_str()); // NUL-terminated by std::string
        }
        case Ptx::Form::file:
            if (!rt::is_valid_utf8(bytes)) {
                rt::panic_unwrap_none(rt::Location::current());
            }
            if (bytes.find('\0') != std::string::npos) {
                panic_unwrap_err();
            }
            return result::module::load(std::string(bytes));
        }
        __builtin_unreachable();
    }();
    if (module.is_err()) {
        return rt::Err{*module.err()};
    }
    return rt::Ok{
        CountedRef<CudaModule>::make(CountedRef<CudaContext>::share(*this), *module.ok())};
}

// Two objects can be equal: separate `new_` calls for one ordinal retain the same primary context.
// Counters, flags and the stored error are not compared.
bool operator==(const CudaContext& a, const CudaContext& b) noexcept {
    return &a == &b || (a.device_ == b.device_ && a.driver_context_ == b.driver_context_ &&
                        a.ordinal_ == b.ordinal_);
}

CudaContext::~CudaContext() {
    // 1. the bind, failures stored; 2. the driver context is taken; 3. the primary context is
    // given back.
    bind_for_release();
    sys::CUcontext driver_context = std::exchange(driver_context_, nullptr);
    if (driver_context != nullptr) {
        // The release goes by device, since the driver counts retains of the primary context per
        // device; this pairs with the retain in `new_`.
        if (auto released = result::primary_ctx::release(device_); released.is_err()) {
            record_error(*released.err());
        }
    }
}

} // namespace devbind::driver::safe
