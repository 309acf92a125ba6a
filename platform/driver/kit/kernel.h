#pragma once
// The kit for writing CPU kernels that the stand-in driver loads from a module.
//
// A kernel is a plain function whose first parameter is the launch and whose other
// parameters are what the host passes to cuLaunchKernel, in order:
//
//     void add_one(const qev::kit::Launch& launch, std::uint32_t* data, std::uint32_t n) {
//         launch.parallel_for(n, [&](std::uint64_t i) { data[i] += 1; });
//     }
//     QEV_EXPORT_KERNEL(add_one)
//
// Pointer parameters are device addresses; every other parameter is a value of its own size.
// The export derives the parameter descriptor from the signature, so the driver can refuse a
// launch whose arguments do not match.
//
// Determinism: work is split into chunks that depend only on the item count, and every block
// starts with its dynamic shared memory filled with the poison pattern (as undefined as a
// GPU's, but the same every time), so a kernel whose items (or blocks) write disjoint outputs
// gives the same result whatever the number of worker threads.
#include "platform/driver/kit/kernel_abi.h"
#include "platform/driver/kit/poison.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

extern "C" {
// Marks the library as a kernel module of this ABI; weak, so every translation unit of a
// module may include the kit.
__attribute__((weak, visibility("default"))) extern const std::uint32_t qev_kernel_abi_version;
__attribute__((weak, visibility("default"))) const std::uint32_t qev_kernel_abi_version =
    QEV_KERNEL_ABI_VERSION;
}

namespace qev::kit {

struct Dim3 {
    std::uint32_t x = 1, y = 1, z = 1;
    std::uint64_t count() const { return std::uint64_t{x} * y * z; }
};

// One block of the grid as the kernel sees it.
struct Block {
    Dim3 index;
    std::uint64_t linear = 0; // x fastest, then y, then z
    Dim3 dim;
    std::span<std::byte> shared; // dynamic shared memory of this block, poisoned at its start

    // Calls f(Dim3 thread, std::uint64_t linear_thread) for every thread of the block.
    template <class F>
    void for_each_thread(F&& f) const {
        std::uint64_t t = 0;
        for (std::uint32_t z = 0; z < dim.z; ++z)
            for (std::uint32_t y = 0; y < dim.y; ++y)
                for (std::uint32_t x = 0; x < dim.x; ++x)
                    f(Dim3{x, y, z}, t++);
    }
};

class Launch {
public:
    explicit Launch(const qev_kernel_launch& raw) : raw_(raw) {}

    Dim3 grid() const { return {raw_.grid.x, raw_.grid.y, raw_.grid.z}; }
    Dim3 block() const { return {raw_.block.x, raw_.block.y, raw_.block.z}; }
    std::uint32_t dynamic_shared_bytes() const { return raw_.dynamic_shared_bytes; }
    std::uint64_t block_count() const { return grid().count(); }
    std::uint64_t threads_per_block() const { return block().count(); }
    std::uint64_t thread_count() const { return block_count() * threads_per_block(); }

    // Calls f(std::uint64_t i) for every i in [0, n), in parallel.
    template <class F>
    void parallel_for(std::uint64_t n, F&& f) const {
        run_chunks(n, grain_for(n), [&](std::uint64_t begin, std::uint64_t end) {
            for (std::uint64_t i = begin; i < end; ++i)
                f(i);
        });
    }

    // Calls f(const Block&) once for every block of the grid, in parallel.
    template <class F>
    void for_each_block(F&& f) const {
        const Dim3 g = grid();
        const std::uint64_t n = g.count();
        run_chunks(n, grain_for(n), [&](std::uint64_t begin, std::uint64_t end) {
            const std::size_t bytes = raw_.dynamic_shared_bytes;
            std::unique_ptr<std::byte[]> scratch(bytes ? new std::byte[bytes] : nullptr);
            for (std::uint64_t b = begin; b < end; ++b) {
                poison(scratch.get(), bytes);
                Block block;
                block.linear = b;
                block.index = Dim3{static_cast<std::uint32_t>(b % g.x),
                                   static_cast<std::uint32_t>(b / g.x % g.y),
                                   static_cast<std::uint32_t>(b / g.x / g.y)};
                block.dim = this->block();
                block.shared = {scratch.get(), bytes};
                f(static_cast<const Block&>(block));
            }
        });
    }

private:
    // Chunks of at least 64 items and at most 256 chunks: a function of n alone.
    static std::uint64_t grain_for(std::uint64_t n) {
        const std::uint64_t by_count = (n + 255) / 256;
        return by_count < 64 ? 64 : by_count;
    }

    template <class F>
    void run_chunks(std::uint64_t n, std::uint64_t grain, F&& f) const {
        if (n == 0)
            return;
        auto body = [](void* user, std::uint64_t begin, std::uint64_t end) {
            (*static_cast<std::remove_reference_t<F>*>(user))(begin, end);
        };
        raw_.services->parallel_for(raw_.services->runtime, n, grain, body, &f);
    }

    const qev_kernel_launch& raw_;
};

namespace detail {

template <class T>
constexpr qev_kernel_param describe_param() {
    static_assert(!std::is_reference_v<T>, "kernel parameters are passed by value");
    static_assert(std::is_trivially_copyable_v<T>, "kernel parameters are copied as bytes");
    if constexpr (std::is_pointer_v<T>)
        return {QEV_KERNEL_PARAM_DEVICE_POINTER, sizeof(T), alignof(T)};
    else
        return {QEV_KERNEL_PARAM_SCALAR, sizeof(T), alignof(T)};
}

template <class Fn>
struct Signature;

template <class... Params>
struct Signature<void (*)(const Launch&, Params...)> {
    static constexpr std::size_t count = sizeof...(Params);
    static constexpr qev_kernel_param table[count ? count : 1] = {describe_param<Params>()...};
    using Tuple = std::tuple<Params...>;
};

template <auto Fn, std::size_t... I>
void call(const qev_kernel_launch* raw, std::index_sequence<I...>) {
    using Tuple = typename Signature<decltype(Fn)>::Tuple;
    Launch launch(*raw);
    Fn(launch, *static_cast<const std::tuple_element_t<I, Tuple>*>(raw->params[I])...);
}

template <auto Fn>
void run(const qev_kernel_launch* raw) {
    call<Fn>(raw, std::make_index_sequence<Signature<decltype(Fn)>::count>{});
}

template <auto Fn>
constexpr qev_kernel_descriptor describe(const char* name) {
    using S = Signature<decltype(Fn)>;
    return {QEV_KERNEL_ABI_VERSION, name, static_cast<std::uint32_t>(S::count), S::table, &run<Fn>};
}

} // namespace detail
} // namespace qev::kit

// Exports kernel `fn` under its own name.
#define QEV_EXPORT_KERNEL(fn)                                                                      \
    extern "C" __attribute__((                                                                     \
        visibility("default"))) constinit const qev_kernel_descriptor qev_kernel_##fn =            \
        ::qev::kit::detail::describe<&fn>(#fn);
