// The stand-in driver's costs: a kernel launch against a direct call of the same kernel, and
// the bandwidth of its copies against plain memcpy. Run from the build tree:
//     build/native/bench/standin_driver/standin_driver_bench
#include "platform/driver/control_client.h"
#include "platform/driver/driver_api.h"
#include "platform/driver/kit/kernel_abi.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Gives the mean over all runs, loop overhead included, so measurements with different run counts
// can be compared directly. runs must not be 0.
template <class F>
double seconds_per_run(int runs, F&& f) {
    const auto start = Clock::now();
    for (int i = 0; i < runs; ++i)
        f();
    return std::chrono::duration<double>(Clock::now() - start).count() / runs;
}

// Returns 1 from the enclosing function, so it fits only functions that return int, and it leaves
// without releasing what was acquired before. The do-while makes it a single statement, usable
// after an if without braces.
#define CHECK(call)                                                                                \
    do {                                                                                           \
        if ((call) != CUDA_SUCCESS) {                                                              \
            std::fprintf(stderr, "failed: %s\n", #call);                                           \
            return 1;                                                                              \
        }                                                                                          \
    } while (0)

} // namespace

// Measures in two stages on one context: launches of a one-word kernel first, then 64 MiB copies.
// Each stage takes its baseline, the direct call or the plain memcpy, in the same process, since
// the printed ratios divide by it.
int main() {
    standin::ControlClient control(QEV_STANDIN_DRIVER);
    if (!control) {
        std::fprintf(stderr, "%s\n", control.error().c_str());
        return 1;
    }
    standin::DriverApi api;
    // load returns an error text, and an empty one means success. It is given the library the
    // control client already holds, so the control calls and the API calls reach the same driver.
    if (!api.load(control.library()).empty())
        return 1;
    control.reset();
    CHECK(api.cuInit(0));
    CUcontext context = nullptr;
    CHECK(api.cuDevicePrimaryCtxRetain(&context, 0));
    CHECK(api.cuCtxSetCurrent(context));
    CUmodule module = nullptr;
    CHECK(api.cuModuleLoad(&module, QEV_BENCH_KERNELS));
    CUfunction function = nullptr;
    CHECK(api.cuModuleGetFunction(&function, module, "empty_kernel"));
    // Four bytes, exactly the one std::uint32_t that the kernel writes.
    CUdeviceptr word = 0;
    CHECK(api.cuMemAlloc_v2(&word, 4));

    // Launch: the driver's whole path against calling the kernel's entry directly.
    std::uint32_t value = 1;
    // One pointer per kernel argument, in the order of the kernel's parameters. The array holds
    // the addresses of word and value, so both must outlive the last launch.
    void* params[] = {&word, &value};
    void* kernels = dlopen(QEV_BENCH_KERNELS, RTLD_NOW);
    const auto* descriptor =
        static_cast<const qev_kernel_descriptor*>(dlsym(kernels, "qev_kernel_empty_kernel"));
    // The same sizes of 1 and the same params as in the launch below, so the direct call and the
    // driver run identical work.
    const qev_kernel_launch raw{{1, 1, 1}, {1, 1, 1}, 0, params, nullptr};
    constexpr int kLaunches = 200000;
    const double direct = seconds_per_run(kLaunches, [&] { descriptor->run(&raw); });
    auto launch = [&] {
        api.cuLaunchKernel(function, 1, 1, 1, 1, 1, 1, 0, nullptr, params, nullptr);
    };
    control.trace_enable(false);
    const double untraced = seconds_per_run(kLaunches, launch);
    control.trace_enable(true);
    control.trace_clear();
    // A quarter of the launches, 50000, goes into the trace, which is cleared before and after.
    // The mean is per launch, so it still compares with the 200000 untraced ones.
    const double traced = seconds_per_run(kLaunches / 4, launch);
    control.trace_clear();
    std::printf("launch (traced)     %8.3f us   %8.1fx a direct call of the kernel\n", traced * 1e6,
                traced / direct);
    std::printf("launch (untraced)   %8.3f us   %8.1fx a direct call of the kernel\n",
                untraced * 1e6, untraced / direct);

    // Copies of 64 MiB against memcpy of the same bytes between host buffers.
    constexpr std::size_t kBytes = 64u << 20;
    std::vector<unsigned char> host(kBytes, 1), other(kBytes, 2);
    CUdeviceptr a = 0, b = 0;
    CHECK(api.cuMemAlloc_v2(&a, kBytes));
    CHECK(api.cuMemAlloc_v2(&b, kBytes));
    constexpr int kCopies = 20;
    // Through a volatile pointer, so the repeated copy is not folded away.
    void* (*volatile plain_memcpy)(void*, const void*, std::size_t) = &std::memcpy;
    // These copies stay outside the timing, so the cost of first touching the device buffers does
    // not fall on the first measured copy. The host buffers were already written by their
    // constructors.
    CHECK(api.cuMemcpyHtoD_v2(a, host.data(), kBytes)); // every page touched once
    CHECK(api.cuMemcpyHtoD_v2(b, host.data(), kBytes));
    const double plain =
        seconds_per_run(kCopies, [&] { plain_memcpy(other.data(), host.data(), kBytes); });
    const double up = seconds_per_run(
        kCopies, [&] { api.cuMemcpyHtoDAsync_v2(a, host.data(), kBytes, nullptr); });
    const double down = seconds_per_run(
        kCopies, [&] { api.cuMemcpyDtoHAsync_v2(other.data(), a, kBytes, nullptr); });
    const double across =
        seconds_per_run(kCopies, [&] { api.cuMemcpyDtoDAsync_v2(b, a, kBytes, nullptr); });
    // Decimal gigabytes: 64 MiB is 67108864 bytes, so a copy of 0.01 s is reported as 6.71 GB/s.
    // The memcpy row compares with itself and shows 1.00x.
    auto report = [&](const char* what, double seconds) {
        std::printf("%-19s %8.2f GB/s  %8.2fx the time of memcpy\n", what, kBytes / seconds / 1e9,
                    seconds / plain);
    };
    report("memcpy", plain);
    report("host to device", up);
    report("device to host", down);
    report("device to device", across);

    CHECK(api.cuMemFree_v2(a));
    CHECK(api.cuMemFree_v2(b));
    CHECK(api.cuMemFree_v2(word));
    CHECK(api.cuModuleUnload(module));
    CHECK(api.cuDevicePrimaryCtxRelease_v2(0));
    // Closed last, because descriptor and its run function lie inside this library.
    dlclose(kernels);
    return 0;
}
