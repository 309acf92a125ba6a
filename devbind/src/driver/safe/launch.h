#pragma once
// The builder of one kernel launch, and the GPU fuel check that follows every launch on a
// fuel-check stream. Header-only, so that it is expanded, and metered, in every package that
// launches kernels.
//
// Arguments are pushed in the kernel's parameter order. The driver copies each argument's value
// from the address pushed for it when the kernel is queued, so a scalar is pushed as a host
// variable that must hold its value until launch() (a temporary does not compile), and a
// buffer as the address of its device pointer. A buffer is lent for reading (a const buffer)
// or for reading and writing (a mutable one); in multi-stream mode its events order the kernel
// after earlier users on other streams and let later users wait for the kernel.
#include "devbind/src/driver/result/driver_error.h"
#include "devbind/src/driver/safe/buffer_ops.h"
#include "devbind/src/driver/safe/core/event.h"
#include "devbind/src/driver/safe/core/function.h"
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "devbind/src/driver/safe/slice.h"
#include "devbind/src/driver/sys/entry_points.h"
#include "devbind/src/rt_sig_fuel.h"
#include "rt/checked.h"

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace devbind::driver::safe {

// The start and end events of a timed launch.
using LaunchEvents = std::optional<std::pair<CudaEvent, CudaEvent>>;

class LaunchArgs {
public:
    // Borrows both; they must outlive the builder.
    LaunchArgs(const CudaStream& stream, const CudaFunction& function) noexcept
        : stream_(stream), function_(function) {}

    LaunchArgs(const LaunchArgs&) = delete;
    LaunchArgs& operator=(const LaunchArgs&) = delete;

    // A scalar (an integer or a float), by the address of the host variable that holds it.
    template <class T>
    requires std::is_arithmetic_v<T> LaunchArgs& push_arg(T& value) {
        kernel_params_.push_back(const_cast<std::remove_const_t<T>*>(&value));
        return *this;
    }

    // The address of a temporary would dangle by the time the driver reads it.
    template <class T>
    void push_arg(const T&&) = delete;

    // A buffer lent for reading: waits for its writer, records its read event.
    template <class T>
    LaunchArgs& push_arg(const CudaSlice<T>& buffer) {
        push_device_ptr(buffer.device_ptr_);
        if (stream_.context()->is_in_multi_stream_mode()) {
            collect(wait_events_, buffer.write_event_);
            collect(record_events_, buffer.read_event_);
        }
        return *this;
    }

    // A buffer lent for reading and writing: waits for its readers and its writer, records its
    // write event.
    template <class T>
    LaunchArgs& push_arg(CudaSlice<T>& buffer) {
        push_device_ptr(buffer.device_ptr_);
        if (stream_.context()->is_in_multi_stream_mode()) {
            collect(wait_events_, buffer.read_event_);
            collect(wait_events_, buffer.write_event_);
            collect(record_events_, buffer.write_event_);
        }
        return *this;
    }

    // Times the launch with a start and an end event made with these flags.
    LaunchArgs& set_timing_flags(sys::CUevent_flags flags) noexcept {
        timing_flags_ = flags;
        return *this;
    }

    // Queues the kernel; on a fuel-check stream the GPU fuel check follows, also after a
    // failed launch, and its failure takes the place of the launch's result.
    Result<LaunchEvents> launch(const LaunchShape& shape) {
        Result<LaunchEvents> launched = launch_unchecked(shape);
        if (stream_.fuel_check()) {
            if (auto verdict = check_gpu_fuel(); verdict.is_err()) {
                return rt::Err{*verdict.err()};
            }
        }
        return launched;
    }

private:
    void push_device_ptr(const sys::CUdeviceptr& device_ptr) {
        kernel_params_.push_back(const_cast<sys::CUdeviceptr*>(&device_ptr));
    }

    static void collect(std::vector<const CudaEvent*>& events, const CudaEvent& event) {
        if (event) {
            events.push_back(&event);
        }
    }

    // The stream receives the waits, the start event, the kernel, the end event and the
    // buffers' events, in this order; the first failure ends the launch.
    Result<LaunchEvents> launch_unchecked(const LaunchShape& shape) {
        if (auto bound = stream_.context()->bind_to_thread(); bound.is_err()) {
            return rt::Err{*bound.err()};
        }
        for (const CudaEvent* event : wait_events_) {
            if (auto waited = stream_.wait(*event); waited.is_err()) {
                return rt::Err{*waited.err()};
            }
        }
        auto start = record_timing_event();
        if (start.is_err()) {
            return rt::Err{*start.err()};
        }
        auto queued = result::to_result(sys::loaded::cuLaunchKernel(
            function_.driver_function(), shape.grid_x, shape.grid_y, shape.grid_z, shape.block_x,
            shape.block_y, shape.block_z, shape.shared_mem_bytes, stream_.driver_stream(),
            kernel_params_.data(), nullptr));
        if (queued.is_err()) {
            return rt::Err{*queued.err()};
        }
        auto end = record_timing_event();
        if (end.is_err()) {
            return rt::Err{*end.err()};
        }
        for (const CudaEvent* event : record_events_) {
            if (auto recorded = event->record(stream_); recorded.is_err()) {
                return rt::Err{*recorded.err()};
            }
        }
        if (!timing_flags_) {
            return rt::Ok{LaunchEvents()};
        }
        return rt::Ok{LaunchEvents(std::in_place, std::move(**start.ok()), std::move(**end.ok()))};
    }

    // A start or end event recorded now, when the launch is timed.
    Result<std::optional<CudaEvent>> record_timing_event() const {
        if (!timing_flags_) {
            return rt::Ok{std::optional<CudaEvent>()};
        }
        auto recorded = stream_.record_event(*timing_flags_);
        if (recorded.is_err()) {
            return rt::Err{*recorded.err()};
        }
        return rt::Ok{std::optional<CudaEvent>(std::move(*recorded.ok()))};
    }

    // Hands the GPU fuel charged since the previous check to the module's finalize_kernel,
    // run as one thread after the kernel, and reads its verdict back. A module without
    // finalize_kernel is not checked, and its fuel is left for a later check.
    Result<void> check_gpu_fuel() const {
        auto finalize = function_.module()->load_function("finalize_kernel");
        if (finalize.is_err()) {
            return rt::Ok{};
        }
        const std::uint64_t amount[1] = {RTSigFuel::take_fuel_used()};
        auto d_fuel_in = memcpy_stod(stream_, std::span<const std::uint64_t>(amount));
        if (d_fuel_in.is_err()) {
            return rt::Err{*d_fuel_in.err()};
        }
        auto d_fuel_aux = alloc_zeros<std::uint64_t>(stream_, 1);
        if (d_fuel_aux.is_err()) {
            return rt::Err{*d_fuel_aux.err()};
        }
        auto d_fuel_flag = alloc_zeros<std::uint64_t>(stream_, 1);
        if (d_fuel_flag.is_err()) {
            return rt::Err{*d_fuel_flag.err()};
        }
        {
            LaunchArgs check(stream_, *finalize.ok());
            check.push_arg(*d_fuel_in.ok()).push_arg(*d_fuel_aux.ok()).push_arg(*d_fuel_flag.ok());
            if (auto launched = check.launch_unchecked({1, 1, 1, 1, 1, 1, 0}); launched.is_err()) {
                return rt::Err{*launched.err()};
            }
        }
        auto flag = memcpy_dtov(stream_, *d_fuel_flag.ok());
        if (flag.is_err()) {
            return rt::Err{*flag.err()};
        }
        if (rt::checked_index(*flag.ok(), 0) != 0) {
            return rt::Err{DriverError(result::QEV_ERROR_OUT_OF_FUEL)};
        }
        // Released newest first: the flag's host copy, then d_fuel_flag, d_fuel_aux, d_fuel_in,
        // and the finalize_kernel function last.
        return rt::Ok{};
    }

    std::vector<const CudaEvent*> wait_events_;
    std::vector<const CudaEvent*> record_events_;
    std::vector<void*> kernel_params_;
    const CudaStream& stream_;
    const CudaFunction& function_;
    std::optional<sys::CUevent_flags> timing_flags_;
};

} // namespace devbind::driver::safe
