// Modules of CPU kernels: loading by path and by image, lookup, and launches with right and
// wrong arguments.
#include "platform/driver/kit/poison.h"
#include "platform/driver/tests/driver_fixture.h"

#include <cstring>
#include <vector>

namespace standin::test {
namespace {

// Runs CPU kernels through the CUDA module calls and compares device memory, return codes and the
// driver's call trace with what is expected. ModuleTest loads the kernel library before a test
// body and unloads it afterwards; its helpers turn a kernel name into a handle and copy device
// words back to the host. BadLaunchTest reuses that module for a table of launches that must fail,
// while LoadTest starts without a module because loading is what it checks. last_call() reports
// the latest driver call, so a test has to read the trace of a launch before it copies or frees
// memory.
class ModuleTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        ASSERT_EQ(api.cuModuleLoad(&module, QEV_TEST_KERNELS), CUDA_SUCCESS);
    }
    void TearDown() override {
        // A test that unloads the module itself sets the member to null, which keeps this from
        // unloading the same handle twice.
        if (module)
            EXPECT_EQ(api.cuModuleUnload(module), CUDA_SUCCESS);
        DriverTest::TearDown();
    }

    CUfunction function(const char* name) {
        CUfunction f = nullptr;
        // A function that returns a value cannot use ASSERT, so a failed lookup is recorded and
        // the test goes on with whatever handle `f` holds.
        EXPECT_EQ(api.cuModuleGetFunction(&f, module, name), CUDA_SUCCESS) << name;
        return f;
    }

    std::vector<std::uint32_t> download(CUdeviceptr p, std::size_t n) {
        std::vector<std::uint32_t> host(n);
        EXPECT_EQ(api.cuMemcpyDtoH_v2(host.data(), p, n * 4), CUDA_SUCCESS);
        return host;
    }

    CUmodule module = nullptr;
};

TEST_F(ModuleTest, KernelRunsOverItsArguments) {
    const CUdeviceptr out = alloc(1000 * 4);
    std::uint32_t value = 7, n = 1000;
    void* params[] = {const_cast<CUdeviceptr*>(&out), &value, &n};
    ASSERT_EQ(
        api.cuLaunchKernel(function("fill_u32"), 4, 1, 1, 256, 1, 1, 0, nullptr, params, nullptr),
        CUDA_SUCCESS);
    EXPECT_EQ(last_call().detail, "fill_u32");
    // The trace keeps the values as taken: the address, then the two 32-bit scalars.
    std::vector<unsigned char> taken(16);
    std::memcpy(taken.data(), &out, 8);
    std::memcpy(taken.data() + 8, &value, 4);
    std::memcpy(taken.data() + 12, &n, 4);
    EXPECT_EQ(last_call().launch_arguments, taken);
    // download() makes the memory copy the latest call, which the next check relies on: that
    // call's trace entry must have no launch arguments.
    EXPECT_EQ(download(out, 1000), std::vector<std::uint32_t>(1000, 7));
    EXPECT_TRUE(last_call().launch_arguments.empty()) << "only launches carry argument bytes";
    EXPECT_EQ(api.cuMemFree_v2(out), CUDA_SUCCESS);
}

TEST_F(ModuleTest, EveryBlockStartsWithItsSharedMemoryPoisoned) {
    // More blocks than one worker's chunk, so that blocks reuse a scribbled-over scratch area.
    constexpr std::uint32_t kBlocks = 300, kShared = 24;
    const CUdeviceptr out = alloc(kBlocks * kShared);
    void* params[] = {const_cast<CUdeviceptr*>(&out)};
    ASSERT_EQ(api.cuLaunchKernel(function("dump_shared"), kBlocks, 1, 1, 1, 1, 1, kShared, nullptr,
                                 params, nullptr),
              CUDA_SUCCESS);
    std::vector<unsigned char> seen(kBlocks * kShared);
    ASSERT_EQ(api.cuMemcpyDtoH_v2(seen.data(), out, seen.size()), CUDA_SUCCESS);
    // dump_shared zeroes its shared memory after copying it out, so a scratch area handed to a
    // second block without being refilled would show up here as zeros.
    EXPECT_EQ(seen, std::vector<unsigned char>(seen.size(), qev::kit::kPoisonByte));
    EXPECT_EQ(api.cuMemFree_v2(out), CUDA_SUCCESS);
}

TEST_F(ModuleTest, AKeptArgumentIsTheWholeBufferAsEachLaunchLeftIt) {
    const CUdeviceptr out = alloc(8 * 4);
    ASSERT_TRUE(control.keep_argument("fill_u32", 0));
    ASSERT_TRUE(control.keep_argument("fill_u32", 1)) << "a scalar is never kept";
    std::uint32_t value = 5, n = 8;
    void* params[] = {const_cast<CUdeviceptr*>(&out), &value, &n};
    // params holds addresses, so changing value and n is enough to change the next launch. The
    // first launch writes eight 5s, the second writes 6 to the first two words.
    for (const std::uint32_t v : {5u, 6u}) {
        value = v;
        n = v == 5 ? 8 : 2;
        ASSERT_EQ(
            api.cuLaunchKernel(function("fill_u32"), 1, 1, 1, 8, 1, 1, 0, nullptr, params, nullptr),
            CUDA_SUCCESS);
    }
    // Another kernel's launch keeps nothing.
    void* no_params[] = {nullptr};
    ASSERT_EQ(api.cuLaunchKernel(function("no_arguments"), 1, 1, 1, 1, 1, 1, 0, nullptr, no_params,
                                 nullptr),
              CUDA_SUCCESS);
    ASSERT_EQ(api.cuMemFree_v2(out), CUDA_SUCCESS);

    const std::vector<std::vector<unsigned char>> kept = control.kept_buffers();
    ASSERT_EQ(kept.size(), 2u);
    const auto words = [](const std::vector<unsigned char>& bytes) {
        std::vector<std::uint32_t> w(bytes.size() / 4);
        std::memcpy(w.data(), bytes.data(), bytes.size());
        return w;
    };
    EXPECT_EQ(words(kept[0]), std::vector<std::uint32_t>(8, 5));
    // The second launch had n = 2, yet 8 words are kept: the extent comes from the allocation, and
    // words 2 to 7 still hold the first launch's 5s.
    EXPECT_EQ(words(kept[1]), (std::vector<std::uint32_t>{6, 6, 5, 5, 5, 5, 5, 5}));
}

TEST_F(ModuleTest, ArgumentsAreTakenWhenTheLaunchIsQueued) {
    control.set_deferred_default(true);
    CUstream stream = nullptr;
    ASSERT_EQ(api.cuStreamCreate(&stream, 1), CUDA_SUCCESS);
    const CUdeviceptr out = alloc(16 * 4);
    std::uint32_t value = 1, n = 16;
    void* params[] = {const_cast<CUdeviceptr*>(&out), &value, &n};
    ASSERT_EQ(
        api.cuLaunchKernel(function("fill_u32"), 1, 1, 1, 16, 1, 1, 0, stream, params, nullptr),
        CUDA_SUCCESS);
    // params still points at value, so a driver that read the arguments when the kernel ran would
    // write 2s rather than the expected 1s.
    value = 2;
    ASSERT_EQ(api.cuStreamSynchronize(stream), CUDA_SUCCESS);
    EXPECT_EQ(download(out, 16), std::vector<std::uint32_t>(16, 1));
    EXPECT_EQ(api.cuMemFree_v2(out), CUDA_SUCCESS);
    EXPECT_EQ(api.cuStreamDestroy_v2(stream), CUDA_SUCCESS);
}

TEST_F(ModuleTest, PackedArgumentBufferWorksWhenItsSizeMatches) {
    const CUdeviceptr a = alloc(8 * 4), b = alloc(8 * 4), out = alloc(8 * 4);
    std::vector<std::uint32_t> ones(8, 1), twos(8, 2);
    ASSERT_EQ(api.cuMemcpyHtoD_v2(a, ones.data(), 32), CUDA_SUCCESS);
    ASSERT_EQ(api.cuMemcpyHtoD_v2(b, twos.data(), 32), CUDA_SUCCESS);
    // Mirrors add_u32's parameters in order: three 8-byte addresses and an 8-byte count make 32
    // bytes without padding.
    struct {
        CUdeviceptr a, b, out;
        std::uint64_t n;
    } packed{a, b, out, 8};
    std::size_t size = sizeof packed;
    // The list alternates keys and values and ends with null: 1 is followed by the buffer's
    // address, 2 by the address of its size, not the size itself. kernelParams stays null, as
    // giving both is refused.
    void* extra[] = {reinterpret_cast<void*>(1), &packed, reinterpret_cast<void*>(2), &size,
                     nullptr};
    ASSERT_EQ(api.cuLaunchKernel(function("add_u32"), 1, 1, 1, 8, 1, 1, 0, nullptr, nullptr, extra),
              CUDA_SUCCESS);
    EXPECT_EQ(download(out, 8), std::vector<std::uint32_t>(8, 3));
    for (const CUdeviceptr p : {a, b, out})
        EXPECT_EQ(api.cuMemFree_v2(p), CUDA_SUCCESS);
}

// Launches of add_u32(const u32* a, const u32* b, u32* out, u64 n) and others that must fail.
struct BadLaunch {
    const char* name;
    const char* kernel;
    unsigned grid_x, block_x, shared;
    // Fills the launch's kernelParams or extra from the three buffers and returns them.
    std::function<void(CUdeviceptr*, std::vector<void*>& params, std::vector<void*>& extra,
                       std::vector<unsigned char>& storage)>
        arguments;
    // The exact trace detail expected; null makes the test search for the message about a bad
    // device address instead.
    const char* detail;
};

void PrintTo(const BadLaunch& c, std::ostream* os) {
    *os << c.name;
}

// The lambdas taking `auto...` leave both lists empty, so the launch gets null for kernelParams
// and extra. For no_arguments that is valid, which leaves the dimension or shared memory size as
// the mistake; for add_u32 it is the mistake itself.
const BadLaunch kBadLaunches[] = {
    {"zero_grid", "no_arguments", 0, 1, 0, [](auto...) {},
     "no_arguments: a grid or block dimension is 0"},
    {"zero_block", "no_arguments", 1, 0, 0, [](auto...) {},
     "no_arguments: a grid or block dimension is 0"},
    {"block_above_the_thread_limit", "no_arguments", 1, 2048, 0, [](auto...) {},
     "no_arguments: the block is larger than the device allows"},
    {"shared_memory_above_the_kernel_limit", "no_arguments", 1, 1, 64 * 1024, [](auto...) {},
     "no_arguments: 65536 bytes of dynamic shared memory, the kernel allows 49152"},
    {"no_arguments_for_a_kernel_that_takes_four", "add_u32", 1, 1, 0, [](auto...) {},
     "kernel add_u32 takes 4 arguments (bytes: 8, 8, 8, 8); none given"},
    {"packed_buffer_missing_the_count", "add_u32", 1, 1, 0,
     [](CUdeviceptr* buffers, std::vector<void*>&, std::vector<void*>& extra,
        std::vector<unsigned char>& storage) {
         // Both the packed arguments and their size live in `storage`, which the caller keeps
         // until the launch is done. It is sized before addresses into it are taken, as a later
         // resize could move the bytes.
         storage.resize(3 * 8 + sizeof(std::size_t));
         std::memcpy(storage.data(), buffers, 3 * 8);
         const std::size_t size = 3 * 8;
         std::memcpy(storage.data() + 24, &size, sizeof size);
         extra = {reinterpret_cast<void*>(1), storage.data(), reinterpret_cast<void*>(2),
                  storage.data() + 24, nullptr};
     },
     "kernel add_u32 takes 4 arguments (bytes: 8, 8, 8, 8); the argument buffer holds 24 "
     "bytes, 32 expected"},
    {"count_given_where_a_buffer_is_expected", "add_u32", 1, 1, 0,
     [](CUdeviceptr* buffers, std::vector<void*>& params, std::vector<void*>&,
        std::vector<unsigned char>& storage) {
         // The first buffer is left out, so the count lands in the third pointer's place.
         storage.resize(8);
         const std::uint64_t n = 4;
         std::memcpy(storage.data(), &n, 8);
         // add_u32 receives buffers[1] as a, buffers[2] as b and the value 4 as both out and n.
         // Argument 2 is therefore the address 0x4, which the expected message names.
         params = {&buffers[1], &buffers[2], storage.data(), storage.data()};
     },
     nullptr},
    {"a_null_argument_pointer", "add_u32", 1, 1, 0,
     [](CUdeviceptr* buffers, std::vector<void*>& params, std::vector<void*>&,
        std::vector<unsigned char>&) {
         params = {&buffers[0], &buffers[1], nullptr, nullptr};
     },
     "kernel add_u32 takes 4 arguments (bytes: 8, 8, 8, 8); kernelParams[2] is null"},
    {"both_kernel_params_and_extra", "add_u32", 1, 1, 0,
     [](CUdeviceptr* buffers, std::vector<void*>& params, std::vector<void*>& extra,
        std::vector<unsigned char>&) {
         params = {&buffers[0], &buffers[1], &buffers[2], &buffers[2]};
         // One null entry makes the vector non-empty, so the test passes a non-null extra pointer
         // even though the list ends at once.
         extra = {nullptr};
     },
     "add_u32: both kernelParams and extra are given"},
};

class BadLaunchTest : public ModuleTest, public ::testing::WithParamInterface<BadLaunch> {};

TEST_P(BadLaunchTest, IsInvalidValueWithAClearTraceEntry) {
    const BadLaunch& c = GetParam();
    CUdeviceptr buffers[3] = {alloc(16), alloc(16), alloc(16)};
    std::vector<void*> params, extra;
    std::vector<unsigned char> storage;
    c.arguments(buffers, params, extra, storage);
    // An empty vector's data() need not be null, so emptiness is tested to pass a real null.
    // function() does its lookup before the launch, which keeps the launch as the latest call.
    EXPECT_EQ(api.cuLaunchKernel(function(c.kernel), c.grid_x, 1, 1, c.block_x, 1, 1, c.shared,
                                 nullptr, params.empty() ? nullptr : params.data(),
                                 extra.empty() ? nullptr : extra.data()),
              CUDA_ERROR_INVALID_VALUE);
    // Copied now because the frees below are driver calls too.
    const TracedCall call = last_call();
    EXPECT_EQ(call.entry_point, "cuLaunchKernel");
    EXPECT_EQ(call.result, CUDA_ERROR_INVALID_VALUE);
    if (c.detail)
        EXPECT_EQ(call.detail, c.detail);
    else
        EXPECT_NE(call.detail.find("argument 2 is a device address, and 0x4 lies in no "
                                   "allocation"),
                  std::string::npos)
            << call.detail;
    for (const CUdeviceptr p : buffers)
        EXPECT_EQ(api.cuMemFree_v2(p), CUDA_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Misuse, BadLaunchTest, ::testing::ValuesIn(kBadLaunches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleTest, RaisedSharedMemoryLimitAllowsTheLaunch) {
    const CUfunction f = function("no_arguments");
    ASSERT_EQ(api.cuFuncSetAttribute(f, CU_FUNC_ATTRIBUTE_MAX_DYNAMIC_SHARED_SIZE_BYTES, 64 * 1024),
              CUDA_SUCCESS);
    EXPECT_EQ(api.cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 64 * 1024, nullptr, nullptr, nullptr),
              CUDA_SUCCESS);
    EXPECT_EQ(api.cuFuncSetAttribute(f, CU_FUNC_ATTRIBUTE_MAX_DYNAMIC_SHARED_SIZE_BYTES, 1 << 20),
              CUDA_ERROR_INVALID_VALUE);
}

TEST_F(ModuleTest, AttributeSetThroughControlLimitsLaunches) {
    ASSERT_TRUE(control.set_attribute(0, CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK, 128));
    int value = 0;
    ASSERT_EQ(api.cuDeviceGetAttribute(&value, CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK, 0),
              CUDA_SUCCESS);
    EXPECT_EQ(value, 128);
    const CUfunction f = function("no_arguments");
    // 256 threads exceed the lowered limit of 128, while exactly 128 is still allowed: the bound
    // is inclusive.
    EXPECT_EQ(api.cuLaunchKernel(f, 1, 1, 1, 256, 1, 1, 0, nullptr, nullptr, nullptr),
              CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(api.cuLaunchKernel(f, 1, 1, 1, 128, 1, 1, 0, nullptr, nullptr, nullptr),
              CUDA_SUCCESS);
}

TEST_F(ModuleTest, ResultsDoNotDependOnTheWorkerCount) {
    constexpr std::uint32_t kBlocks = 300, kPerBlock = 512;
    std::vector<float> input(kBlocks * kPerBlock);
    // Repeatable, uneven values from 0 to 999 / 7: i = 1 gives 2654435761 % 1000 = 761, and 761 /
    // 7 is about 108.7.
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>((i * 2654435761u) % 1000) / 7.0f;
    const CUdeviceptr in = alloc(input.size() * 4), sums = alloc(kBlocks * 8);
    ASSERT_EQ(api.cuMemcpyHtoD_v2(in, input.data(), input.size() * 4), CUDA_SUCCESS);
    auto run_with = [&](unsigned threads) {
        control.set_kernel_threads(threads);
        std::uint32_t per_block = kPerBlock;
        void* params[] = {const_cast<CUdeviceptr*>(&in), const_cast<CUdeviceptr*>(&sums),
                          &per_block};
        // 1024 bytes of shared memory hold the 256 floats block_sums stages through. It adds to
        // them without clearing them first, so equal results also need each block to start with
        // the same contents.
        EXPECT_EQ(api.cuLaunchKernel(function("block_sums"), kBlocks, 1, 1, 32, 1, 1, 1024, nullptr,
                                     params, nullptr),
                  CUDA_SUCCESS);
        std::vector<double> out(kBlocks);
        EXPECT_EQ(api.cuMemcpyDtoH_v2(out.data(), sums, kBlocks * 8), CUDA_SUCCESS);
        return out;
    };
    const std::vector<double> one = run_with(1);
    EXPECT_EQ(run_with(3), one);
    EXPECT_EQ(run_with(8), one);
    for (const CUdeviceptr p : {in, sums})
        EXPECT_EQ(api.cuMemFree_v2(p), CUDA_SUCCESS);
}

TEST_F(ModuleTest, FunctionLookupGivesOneHandlePerKernel) {
    EXPECT_EQ(function("fill_u32"), function("fill_u32"));
    CUfunction f = nullptr;
    EXPECT_EQ(api.cuModuleGetFunction(&f, module, "finalize_kernel"), CUDA_ERROR_NOT_FOUND);
    EXPECT_EQ(last_call().detail, "finalize_kernel");
}

TEST_F(ModuleTest, UnloadedModuleAndItsFunctionsAreInvalidHandles) {
    const CUfunction f = function("no_arguments");
    ASSERT_EQ(api.cuModuleUnload(module), CUDA_SUCCESS);
    const CUmodule gone = module;
    // Cleared right after the unload so that TearDown does not repeat it; `gone` keeps the old
    // value for the checks.
    module = nullptr;
    EXPECT_EQ(api.cuModuleUnload(gone), CUDA_ERROR_INVALID_HANDLE);
    CUfunction g = nullptr;
    EXPECT_EQ(api.cuModuleGetFunction(&g, gone, "no_arguments"), CUDA_ERROR_INVALID_HANDLE);
    EXPECT_EQ(api.cuLaunchKernel(f, 1, 1, 1, 1, 1, 1, 0, nullptr, nullptr, nullptr),
              CUDA_ERROR_INVALID_HANDLE);
}

struct Load {
    const char* name;
    // Chooses between cuModuleLoadData, which gets `text` as the image, and cuModuleLoad, which
    // gets it as a path.
    bool from_image;
    std::string text;
    CUresult expected;
};

void PrintTo(const Load& c, std::ostream* os) {
    *os << c.name;
}

class LoadTest : public DriverTest, public ::testing::WithParamInterface<Load> {};

TEST_P(LoadTest, GivesTheDriversAnswer) {
    const Load& c = GetParam();
    CUmodule loaded = nullptr;
    const CUresult r = c.from_image ? api.cuModuleLoadData(&loaded, c.text.c_str())
                                    : api.cuModuleLoad(&loaded, c.text.c_str());
    EXPECT_EQ(r, c.expected);
    // The lookup shows that the loaded library really offers kernels. After a failed load there is
    // nothing to unload.
    if (r == CUDA_SUCCESS) {
        CUfunction f = nullptr;
        EXPECT_EQ(api.cuModuleGetFunction(&f, loaded, "fill_u32"), CUDA_SUCCESS);
        EXPECT_EQ(api.cuModuleUnload(loaded), CUDA_SUCCESS);
    }
}

// The same missing path gives FILE_NOT_FOUND when loaded as a path and INVALID_IMAGE when it is
// the text of an image. An image may end in a newline after the file name.
INSTANTIATE_TEST_SUITE_P(
    Forms, LoadTest,
    ::testing::Values(
        Load{"path", false, QEV_TEST_KERNELS, CUDA_SUCCESS},
        Load{"image_naming_the_file", true, QEV_TEST_KERNELS "\n", CUDA_SUCCESS},
        Load{"missing_path", false, "/nonexistent/libkernels.so", CUDA_ERROR_FILE_NOT_FOUND},
        Load{"image_naming_no_file", true, "/nonexistent/libkernels.so", CUDA_ERROR_INVALID_IMAGE},
        Load{"library_without_kernels", false, QEV_NOT_A_MODULE, CUDA_ERROR_INVALID_IMAGE},
        Load{"file_that_is_no_library", false, "/dev/null", CUDA_ERROR_INVALID_IMAGE}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace standin::test
