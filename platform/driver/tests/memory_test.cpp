// Allocation, fills, copies and releases, with the driver's answers to misuse.
#include "platform/driver/kit/poison.h"
#include "platform/driver/tests/driver_fixture.h"

#include <cstring>
#include <functional>
#include <vector>

namespace standin::test {
namespace {

// Allocates device memory, fills it, copies it and frees it, comparing both the bytes and the
// driver's answers. Plain tests cover correct use, poison in new memory, accounting and the
// lifetime of memory. A table of misuse cases and a table of double frees run as parameterised
// tests, one fresh allocation to each case. Several tests use stream-ordered calls with a null
// stream, which is the context's legacy stream, and some make streams deferred so that work is
// still queued at the moment being tested. Each test frees what it allocates, or releases the
// context that owns it, because the fixture counts leftovers.
class MemoryTest : public DriverTest {};

TEST_F(MemoryTest, BytesRoundTripThroughFillAndCopies) {
    const CUdeviceptr a = alloc(64);
    const CUdeviceptr b = alloc(64);
    std::vector<unsigned char> host(64);
    for (int i = 0; i < 64; ++i)
        host[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(api.cuMemsetD8_v2(a, 0xab, 64), CUDA_SUCCESS);
    // Lays host bytes 0 to 15 over device bytes 8 to 23 and leaves the fill on both sides.
    ASSERT_EQ(api.cuMemcpyHtoD_v2(a + 8, host.data(), 16), CUDA_SUCCESS);
    ASSERT_EQ(api.cuMemcpyDtoDAsync_v2(b, a, 64, nullptr), CUDA_SUCCESS);
    std::vector<unsigned char> back(64);
    ASSERT_EQ(api.cuMemcpyDtoHAsync_v2(back.data(), b, 64, nullptr), CUDA_SUCCESS);
    // Byte 10 came from host byte 2, so it is 2, while bytes 7 and 24 lie just outside the upload
    // and keep 0xab.
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(back[i], i >= 8 && i < 24 ? i - 8 : 0xab) << i;
    EXPECT_EQ(api.cuMemFree_v2(a), CUDA_SUCCESS);
    EXPECT_EQ(api.cuMemFreeAsync(b, nullptr), CUDA_SUCCESS);
}

TEST_F(MemoryTest, FreshAllocationsHoldThePoisonPatternEvenWhereZerosWereFreed) {
    constexpr std::size_t kBytes = 4096;
    const std::vector<unsigned char> poison(kBytes, qev::kit::kPoisonByte);
    // The second round may be given memory that the first one zeroed and freed, which is where
    // stale zeros would show.
    for (int round = 0; round < 2; ++round) {
        CUdeviceptr plain = 0, ordered = 0;
        ASSERT_EQ(api.cuMemAlloc_v2(&plain, kBytes), CUDA_SUCCESS);
        // Both ways of allocating are checked, as each must give poisoned memory.
        ASSERT_EQ(api.cuMemAllocAsync(&ordered, kBytes, nullptr), CUDA_SUCCESS);
        for (const CUdeviceptr p : {plain, ordered}) {
            std::vector<unsigned char> back(kBytes);
            ASSERT_EQ(api.cuMemcpyDtoH_v2(back.data(), p, kBytes), CUDA_SUCCESS);
            EXPECT_EQ(back, poison) << "round " << round;
            // Zeros left behind must not show through in the next round.
            ASSERT_EQ(api.cuMemsetD8_v2(p, 0, kBytes), CUDA_SUCCESS);
        }
        EXPECT_EQ(api.cuMemFree_v2(plain), CUDA_SUCCESS);
        EXPECT_EQ(api.cuMemFreeAsync(ordered, nullptr), CUDA_SUCCESS);
    }
}

TEST_F(MemoryTest, WithoutMemoryPoolsStreamOrderedAllocationAndReleaseAreNotSupported) {
    ASSERT_TRUE(control.set_attribute(0, CU_DEVICE_ATTRIBUTE_MEMORY_POOLS_SUPPORTED, 0));
    CUdeviceptr ordered = 0;
    EXPECT_EQ(api.cuMemAllocAsync(&ordered, 64, nullptr), CUDA_ERROR_NOT_SUPPORTED);
    // A refused allocation leaves the output as it was.
    EXPECT_EQ(ordered, 0u);
    EXPECT_EQ(control.live().device_bytes, 0u);
    const CUdeviceptr plain = alloc(64);
    EXPECT_EQ(api.cuMemFreeAsync(plain, nullptr), CUDA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(control.live().device_bytes, 64u) << "the refused release frees nothing";
    // The plain free does not depend on memory pools, so it still works here.
    EXPECT_EQ(api.cuMemFree_v2(plain), CUDA_SUCCESS);
}

TEST_F(MemoryTest, AllocationsAreAlignedAndReported) {
    ASSERT_TRUE(control.set_device_memory(0, 1 << 20));
    const CUdeviceptr a = alloc(1000);
    EXPECT_EQ(a % 256, 0u);
    size_t free = 0, total = 0;
    ASSERT_EQ(api.cuMemGetInfo_v2(&free, &total), CUDA_SUCCESS);
    EXPECT_EQ(total, 1u << 20);
    // 1048576 - 1000 = 1047576: the address is aligned to 256, but the size is counted as asked
    // for and not rounded up to 1024.
    EXPECT_EQ(free, (1u << 20) - 1000);
    EXPECT_EQ(control.live().device_bytes, 1000u);
    EXPECT_EQ(api.cuMemFree_v2(a), CUDA_SUCCESS);
}

// Each case runs on one fresh 64-byte allocation `p` (and a host buffer of 128 bytes).
struct Case {
    // Also used as the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Must make exactly one driver call, since the test looks at the last traced one, and must
    // leave `p` allocated for the test to free.
    std::function<CUresult(DriverApi&, CUdeviceptr p, unsigned char* host)> call;
    CUresult expected;
    // Compared in every case, including those that succeed.
    const char* detail; // the trace's detail, when it should say something
};

const Case kCases[] = {
    {"zero_byte_allocation",
     [](DriverApi& api, CUdeviceptr, unsigned char*) {
         CUdeviceptr q = 0;
         // `q` is dropped on return, so if this allocation ever succeeded, teardown would report
         // it as left over.
         return api.cuMemAlloc_v2(&q, 0);
     },
     CUDA_ERROR_INVALID_VALUE, ""},
    {"allocation_beyond_device_memory",
     [](DriverApi& api, CUdeviceptr, unsigned char*) {
         CUdeviceptr q = 0;
         // The shift is done in size_t because shifting a 32-bit int by 40 is undefined. The
         // result is 1 TiB.
         return api.cuMemAllocAsync(&q, size_t{1} << 40, nullptr);
     },
     CUDA_ERROR_OUT_OF_MEMORY, ""},
    {"upload_of_the_whole_allocation",
     [](DriverApi& api, CUdeviceptr p, unsigned char* host) {
         return api.cuMemcpyHtoD_v2(p, host, 64);
     },
     CUDA_SUCCESS, ""},
    {"upload_one_byte_past_the_end",
     [](DriverApi& api, CUdeviceptr p, unsigned char* host) {
         // The range is bytes 1 to 64 of an allocation whose last byte is 63. The host buffer is
         // large enough, so only the device side can be at fault.
         return api.cuMemcpyHtoDAsync_v2(p + 1, host, 64, nullptr);
     },
     CUDA_ERROR_INVALID_VALUE, "the destination lies outside every allocation"},
    {"download_from_before_the_start",
     [](DriverApi& api, CUdeviceptr p, unsigned char* host) {
         return api.cuMemcpyDtoH_v2(host, p - 1, 8);
     },
     CUDA_ERROR_INVALID_VALUE, "the source lies outside every allocation"},
    {"device_copy_from_host_memory",
     [](DriverApi& api, CUdeviceptr p, unsigned char* host) {
         return api.cuMemcpyDtoD_v2(p, reinterpret_cast<CUdeviceptr>(host), 8);
     },
     CUDA_ERROR_INVALID_VALUE, "the source lies outside every allocation"},
    {"fill_past_the_end",
     [](DriverApi& api, CUdeviceptr p, unsigned char*) {
         // 60 + 8 = 68, which is 4 bytes past the end although the start is inside.
         return api.cuMemsetD8Async(p + 60, 1, 8, nullptr);
     },
     CUDA_ERROR_INVALID_VALUE, "the range lies outside every allocation"},
    {"zero_byte_copy_with_no_host_memory",
     [](DriverApi& api, CUdeviceptr p, unsigned char*) {
         // A copy of no bytes is accepted even with a null host pointer.
         return api.cuMemcpyDtoHAsync_v2(nullptr, p, 0, nullptr);
     },
     CUDA_SUCCESS, ""},
    {"free_of_an_address_inside_an_allocation",
     [](DriverApi& api, CUdeviceptr p, unsigned char*) { return api.cuMemFree_v2(p + 16); },
     CUDA_ERROR_INVALID_VALUE, "no allocation starts at this address"},
    {"free_of_host_memory",
     [](DriverApi& api, CUdeviceptr, unsigned char* host) {
         return api.cuMemFreeAsync(reinterpret_cast<CUdeviceptr>(host), nullptr);
     },
     CUDA_ERROR_INVALID_VALUE, "no allocation starts at this address"},
    {"copy_on_a_stream_never_made",
     [](DriverApi& api, CUdeviceptr p, unsigned char* host) {
         return api.cuMemcpyHtoDAsync_v2(p, host, 8, reinterpret_cast<CUstream>(0x1234));
     },
     CUDA_ERROR_INVALID_HANDLE, ""},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name on failure in
// place of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class MemoryCaseTest : public DriverTest, public ::testing::WithParamInterface<Case> {};

TEST_P(MemoryCaseTest, GivesTheDriversAnswer) {
    const Case& c = GetParam();
    const CUdeviceptr p = alloc(64);
    std::vector<unsigned char> host(128, 7);
    EXPECT_EQ(c.call(api, p, host.data()), c.expected);
    // Both trace checks have to come before the free below, which would become the last call.
    EXPECT_EQ(last_call().result, static_cast<std::uint32_t>(c.expected));
    EXPECT_EQ(last_call().detail, c.detail);
    EXPECT_EQ(api.cuMemFree_v2(p), CUDA_SUCCESS);
}

// The generator names each test after its case instead of giving it an index.
INSTANTIATE_TEST_SUITE_P(Misuse, MemoryCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream-ordered free takes effect in its place in the stream: work queued before it still
// finds its memory when it runs, and nothing faults.
TEST_F(MemoryTest, QueuedWorkRunsOnMemoryWhoseFreeIsQueuedBehindIt) {
    control.set_deferred_default(true);
    const CUdeviceptr a = alloc(64);
    const CUdeviceptr b = alloc(64);
    ASSERT_EQ(api.cuMemsetD8Async(a, 0x5a, 64, nullptr), CUDA_SUCCESS);
    ASSERT_EQ(api.cuMemcpyDtoDAsync_v2(b, a, 64, nullptr), CUDA_SUCCESS);
    // Queued behind the fill and the copy, which both still need `a`.
    ASSERT_EQ(api.cuMemFreeAsync(a, nullptr), CUDA_SUCCESS);
    std::vector<unsigned char> back(64);
    // A read-back into host memory needs the queued work done, so the fill and the copy have run
    // by the time it returns and `back` can be compared without a synchronisation.
    ASSERT_EQ(api.cuMemcpyDtoHAsync_v2(back.data(), b, 64, nullptr), CUDA_SUCCESS);
    EXPECT_EQ(back, std::vector<unsigned char>(64, 0x5a));
    EXPECT_EQ(api.cuStreamSynchronize(nullptr), CUDA_SUCCESS);
    // Only `b` is freed here; the free of `a` went through the stream.
    EXPECT_EQ(api.cuMemFree_v2(b), CUDA_SUCCESS);
}

struct DoubleFree {
    const char* name;
    bool first_async;
    bool second_async;
};

void PrintTo(const DoubleFree& c, std::ostream* os) {
    *os << c.name;
}

class DoubleFreeTest : public DriverTest, public ::testing::WithParamInterface<DoubleFree> {};

TEST_P(DoubleFreeTest, SecondFreeIsInvalidValue) {
    // Deferred, so that a stream-ordered free is still queued when the second one comes.
    control.set_deferred_default(true);
    const CUdeviceptr p = alloc(32);
    // Both frees go through this, so the four forms differ only in the two flags.
    auto free_once = [&](bool async) {
        return async ? api.cuMemFreeAsync(p, nullptr) : api.cuMemFree_v2(p);
    };
    ASSERT_EQ(free_once(GetParam().first_async), CUDA_SUCCESS);
    // When the first free is stream-ordered, the address is refused from the moment that free is
    // given, not from when it runs.
    EXPECT_EQ(free_once(GetParam().second_async), CUDA_ERROR_INVALID_VALUE);
    // Runs a free that is still queued, so that the count below does not depend on the form.
    ASSERT_EQ(api.cuStreamSynchronize(nullptr), CUDA_SUCCESS);
    EXPECT_EQ(control.live().allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, DoubleFreeTest,
                         ::testing::Values(DoubleFree{"sync_then_sync", false, false},
                                           DoubleFree{"async_then_sync", true, false},
                                           DoubleFree{"async_then_async", true, true},
                                           DoubleFree{"sync_then_async", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemoryTest, ReleasingThePrimaryContextFreesItsMemory) {
    // The address is dropped on purpose, since the release of the context has to free this memory.
    alloc(128);
    ASSERT_EQ(control.live().allocations, 1u);
    // Drops the fixture's only retain, and the context's memory goes with it.
    ASSERT_EQ(api.cuDevicePrimaryCtxRelease_v2(0), CUDA_SUCCESS);
    EXPECT_EQ(control.live().allocations, 0u);
    // Gives teardown the retain it expects to release.
    ASSERT_EQ(api.cuDevicePrimaryCtxRetain(&context, 0), CUDA_SUCCESS);
}

} // namespace
} // namespace standin::test
