// The runtime's result layer on the stand-in runtime: which entry point each operation calls
// with which arguments, what it returns, and how a failing status comes back.
#include "devbind/src/runtime/result.h"
#include "devbind/tests/runtime_standin.h"
#include "metering/counters.h"
#include "platform/driver/kit/poison.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace devbind::runtime::result {
namespace {

using Arguments = std::vector<std::uint64_t>;
// Expected value for an argument that must arrive as a null pointer.
constexpr std::uint64_t null = 0;
// All ones is taken as the marker, so a row cannot ask for an argument with exactly that value:
// expect_call would merely check that it is not zero.
constexpr std::uint64_t any = ~std::uint64_t{0};

// One row of the table. The operations return different Result types, so each call is reduced to a
// bool to fit one signature. The arguments are listed in the entry point's own order, which may
// differ from the operation's.
struct Case {
    const char* operation;
    std::function<bool()> call; // true when the operation succeeded
    const char* entry_point;
    Arguments arguments; // `any` where the value is storage of the operation's own
};

// Made-up addresses and handles, all different, so that two exchanged arguments cannot pass
// unnoticed. They stand for no real storage, which is why the table is run with a failure forced.
void* const address = reinterpret_cast<void*>(0x5000);
void* const other_address = reinterpret_cast<void*>(0x6000);
const auto stream_handle = reinterpret_cast<sys::cudaStream_t>(0x7000);
const auto event_handle = reinterpret_cast<sys::cudaEvent_t>(0x7100);
const auto end_event = reinterpret_cast<sys::cudaEvent_t>(0x7200);
const auto external = reinterpret_cast<sys::cudaExternalMemory_t>(0x7300);
const void* const kernel = reinterpret_cast<const void*>(0x7400);

// Turns a pointer or handle into the integer form in which the expected arguments are compared.
std::uint64_t bits(const void* pointer) {
    return reinterpret_cast<std::uint64_t>(pointer);
}

// Built on the first call and shared afterwards. Some rows hold a rule: cudaMemGetInfo takes free
// before total, so total_mem expects {null, any} and free_mem {any, null}. The fill byte 0x80 is
// expected as 128, so it must be widened without its sign. A new operation needs a row here to be
// covered by the test that walks the table.
const std::vector<Case>& cases() {
    static const std::vector<Case> list = {
        {"version::get", [] { return version::get().is_ok(); }, "cudaRuntimeGetVersion", {any}},
        {"version::get_runtime_version",
         [] { return version::get_runtime_version().is_ok(); },
         "cudaRuntimeGetVersion",
         {any}},
        {"version::get_driver_version",
         [] { return version::get_driver_version().is_ok(); },
         "cudaDriverGetVersion",
         {any}},
        {"device::set", [] { return device::set(3).is_ok(); }, "cudaSetDevice", {3}},
        {"device::get", [] { return device::get().is_ok(); }, "cudaGetDevice", {any}},
        {"device::get_device_prop",
         [] { return device::get_device_prop(2).is_ok(); },
         "cudaGetDeviceProperties_v2",
         {any, 2}},
        {"device::get_count",
         [] { return device::get_count().is_ok(); },
         "cudaGetDeviceCount",
         {any}},
        {"device::total_mem",
         [] { return device::total_mem().is_ok(); },
         "cudaMemGetInfo",
         {null, any}},
        {"device::free_mem",
         [] { return device::free_mem().is_ok(); },
         "cudaMemGetInfo",
         {any, null}},
        {"device::get_attribute",
         [] { return device::get_attribute(1, sys::cudaDevAttrWarpSize).is_ok(); },
         "cudaDeviceGetAttribute",
         {any, 10, 1}},
        {"device::reset", [] { return device::reset().is_ok(); }, "cudaDeviceReset", {}},
        {"device::free", [] { return device::free(address).is_ok(); }, "cudaFree", {bits(address)}},
        {"function::set_function_attribute",
         [] {
             // The attribute reaches the runtime as its number, so the row expects 8 between the
             // kernel and the value 4096.
             return function::set_function_attribute(
                        kernel, sys::cudaFuncAttributeMaxDynamicSharedMemorySize, 4096)
                 .is_ok();
         },
         "cudaFuncSetAttribute",
         {bits(kernel), 8, 4096}},
        {"function::get_function_attributes",
         [] { return function::get_function_attributes(kernel).is_ok(); },
         "cudaFuncGetAttributes",
         {any, bits(kernel)}},
        {"function::get_function_by_symbol",
         [] { return function::get_function_by_symbol(kernel).is_ok(); },
         "cudaGetFuncBySymbol",
         {any, bits(kernel)}},
        {"function::set_function_cache_config",
         [] {
             // The cache preference is likewise expected as its number, 2.
             return function::set_function_cache_config(kernel, sys::cudaFuncCachePreferL1).is_ok();
         },
         "cudaFuncSetCacheConfig",
         {bits(kernel), 2}},
        {"occupancy::available_dynamic_shared_mem_per_block",
         [] { return occupancy::available_dynamic_shared_mem_per_block(kernel, 4, 128).is_ok(); },
         "cudaOccupancyAvailableDynamicSMemPerBlock",
         {any, bits(kernel), 4, 128}},
        {"occupancy::max_active_block_per_multiprocessor",
         [] { return occupancy::max_active_block_per_multiprocessor(kernel, 256, 512).is_ok(); },
         "cudaOccupancyMaxActiveBlocksPerMultiprocessor",
         {any, bits(kernel), 256, 512}},
        {"occupancy::max_active_block_per_multiprocessor_with_flags",
         [] {
             // Must reach the entry point with the WithFlags suffix, where the flag 1 follows the
             // two sizes as fifth argument; the row above covers the call without flags.
             return occupancy::max_active_block_per_multiprocessor_with_flags(kernel, 256, 512, 1)
                 .is_ok();
         },
         "cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags",
         {any, bits(kernel), 256, 512, 1}},
        {"stream::create",
         [] { return stream::create(1).is_ok(); },
         "cudaStreamCreateWithFlags",
         {any, 1}},
        {"stream::synchronize",
         [] { return stream::synchronize(stream_handle).is_ok(); },
         "cudaStreamSynchronize",
         {bits(stream_handle)}},
        {"stream::wait_event",
         [] { return stream::wait_event(stream_handle, event_handle, 0).is_ok(); },
         "cudaStreamWaitEvent",
         {bits(stream_handle), bits(event_handle), 0}},
        {"malloc_sync", [] { return malloc_sync(64).is_ok(); }, "cudaMalloc", {any, 64}},
        {"free_sync", [] { return free_sync(address).is_ok(); }, "cudaFree", {bits(address)}},
        {"memory_free", [] { return memory_free(address).is_ok(); }, "cudaFree", {bits(address)}},
        {"free_async",
         [] { return free_async(address, stream_handle).is_ok(); },
         "cudaFreeAsync",
         {bits(address), bits(stream_handle)}},
        {"memset_d8_sync",
         [] { return memset_d8_sync(address, 0xFF, 16).is_ok(); },
         "cudaMemset",
         {bits(address), 255, 16}},
        {"memset_d8_async",
         [] { return memset_d8_async(address, 0x80, 16, stream_handle).is_ok(); },
         "cudaMemsetAsync",
         {bits(address), 128, 16, bits(stream_handle)}},
        {"memcpy_dtod_sync",
         [] { return memcpy_dtod_sync(address, other_address, 8).is_ok(); },
         "cudaMemcpy",
         {bits(address), bits(other_address), 8, 3}},
        {"memcpy_dtod_async",
         [] { return memcpy_dtod_async(address, other_address, 8, stream_handle).is_ok(); },
         "cudaMemcpyAsync",
         {bits(address), bits(other_address), 8, 3, bits(stream_handle)}},
        {"get_mem_info", [] { return get_mem_info().is_ok(); }, "cudaMemGetInfo", {any, any}},
        {"mem_get_info", [] { return mem_get_info().is_ok(); }, "cudaMemGetInfo", {any, any}},
        {"event::create",
         [] { return event::create(2).is_ok(); },
         "cudaEventCreateWithFlags",
         {any, 2}},
        {"event::record",
         [] { return event::record(event_handle, stream_handle).is_ok(); },
         "cudaEventRecord",
         {bits(event_handle), bits(stream_handle)}},
        {"event::elapsed",
         [] { return event::elapsed(event_handle, end_event).is_ok(); },
         "cudaEventElapsedTime",
         {any, bits(event_handle), bits(end_event)}},
        {"external_memory::import_external_memory_opaque_fd",
         [] { return external_memory::import_external_memory_opaque_fd(7, 4096).is_ok(); },
         "cudaImportExternalMemory",
         {any, any}},
        {"external_memory::destroy_external_memory",
         [] { return external_memory::destroy_external_memory(external).is_ok(); },
         "cudaDestroyExternalMemory",
         {bits(external)}},
        {"external_memory::get_mapped_buffer",
         [] { return external_memory::get_mapped_buffer(external, 64, 128).is_ok(); },
         "cudaExternalMemoryGetMappedBuffer",
         {any, bits(external), any}},
    };
    return list;
}

class RuntimeResult : public testing::RuntimeStandin {
protected:
    // Runs `operation` with every call forced to `status` and checks what reached the runtime.
    void expect_call(const Case& operation) {
        EXPECT_EQ(last_entry(), operation.entry_point) << operation.operation;
        // Compares as many arguments as the row lists. An empty list, as for device::reset, leaves
        // just the entry point's name to check.
        for (std::size_t i = 0; i < operation.arguments.size(); ++i) {
            const std::uint64_t expected = operation.arguments[i];
            // The address of an operation's own storage is not known beforehand, so the check asks
            // that it is not null. For device::get_attribute this covers argument 0, while 10 and
            // 1 are compared exactly.
            if (expected == any)
                EXPECT_NE(state().call.arguments[i], 0U)
                    << operation.operation << " argument " << i;
            else
                EXPECT_EQ(state().call.arguments[i], expected)
                    << operation.operation << " argument " << i;
        }
    }
};

TEST_F(RuntimeResult, EachOperationCallsItsEntryPointWithTheCallersArguments) {
    for (const Case& operation : cases()) {
        state().call.forced_status = sys::cudaErrorNotPermitted; // nothing real happens
        // With a failure forced, a success here would mean that the operation dropped the status.
        EXPECT_FALSE(operation.call()) << operation.operation;
        // Follows its call directly, since it reads the record of the last call, which the next
        // operation replaces.
        expect_call(operation);
    }
}

TEST_F(RuntimeResult, AnyNonZeroStatusComesBackAsThatExactNumber) {
    // Small and large numbers are mixed, so an operation that folded some of them into a general
    // error would fail for at least one.
    for (const unsigned int status : {1U, 2U, 801U, 999U, 10000U, 4242U}) {
        state().call.forced_status = status;
        const Result<int> count = device::get_count();
        ASSERT_TRUE(count.is_err());
        EXPECT_EQ(static_cast<unsigned int>(count.err()->status()), status);
    }
}

TEST_F(RuntimeResult, SuccessReturnsTheOutputs) {
    EXPECT_EQ(*version::get().ok(), 12060);
    EXPECT_EQ(*device::get_attribute(1, sys::cudaDevAttrWarpSize).ok(), 10001);
    const MemoryInfo info = *get_mem_info().ok();
    // Total is 1073741824 bytes and free 536870912, half of it, so exchanged outputs cannot pass.
    EXPECT_EQ(info.total_bytes, std::size_t{1} << 30);
    EXPECT_EQ(info.free_bytes, std::size_t{1} << 29); // free first, total second
    // total_mem and free_mem each ask for one output and pass null for the other, yet must agree
    // with the full query.
    EXPECT_EQ(*device::total_mem().ok(), info.total_bytes);
    EXPECT_EQ(*device::free_mem().ok(), info.free_bytes);
}

TEST_F(RuntimeResult, TheDevicePropertiesComeBackWhole) {
    state().max_threads_per_block = 768;
    const Result<sys::cudaDeviceProp> properties = device::get_device_prop(0);
    ASSERT_TRUE(properties.is_ok());
    // Fixes the record's size, because the test reads a field by its byte offset.
    static_assert(sizeof(sys::cudaDeviceProp) == 1032);
    EXPECT_STREQ(properties.ok()->name, "qev stand-in device");
    std::int32_t at_320 = 0;
    // Reads the field at byte 320 without using its declaration, then again by name. Both must
    // give 768, which ties the declared field to that offset; memcpy avoids reading the bytes
    // through a cast pointer.
    std::memcpy(&at_320, reinterpret_cast<const unsigned char*>(properties.ok()) + 320, 4);
    EXPECT_EQ(at_320, 768);
    EXPECT_EQ(properties.ok()->maxThreadsPerBlock, 768);
    // Device 1 is refused here although the attribute query in the test above accepts it, so the
    // failure has to come from this call's own status.
    EXPECT_EQ(device::get_device_prop(1).err()->status(), sys::cudaErrorInvalidDevice);
}

TEST_F(RuntimeResult, TheImportAndTheMappingFillTheirRecordsWithFlagsZero) {
    // Fills the captured record with a non-zero pattern first. If the import's flags were not
    // written to it, they would read 0xEEEEEEEE and not 0.
    std::memset(state().record, 0xEE, sizeof state().record);
    ASSERT_TRUE(external_memory::import_external_memory_opaque_fd(7, 4096).is_err());
    sys::cudaExternalMemoryHandleDesc handle;
    // The record is kept as plain bytes, so it is copied into a typed descriptor before its fields
    // are read.
    std::memcpy(&handle, state().record, sizeof handle);
    EXPECT_EQ(handle.type, sys::cudaExternalMemoryHandleTypeOpaqueFd);
    EXPECT_EQ(handle.handle.fd, 7);
    EXPECT_EQ(handle.size, 4096U);
    EXPECT_EQ(handle.flags, 0U);

    // The mapping's descriptor is read from the same record, so the import's has to be copied out
    // before this call.
    ASSERT_TRUE(external_memory::get_mapped_buffer(external, 64, 128).is_err());
    sys::cudaExternalMemoryBufferDesc buffer;
    std::memcpy(&buffer, state().record, sizeof buffer);
    EXPECT_EQ(buffer.offset, 64U);
    EXPECT_EQ(buffer.size, 128U);
    EXPECT_EQ(buffer.flags, 0U);
}

TEST_F(RuntimeResult, RuntimeAllocationsAreNeitherLimitedNorCounted) {
    // Compared once after both allocations and once after both frees, so a charge and a refund
    // that cancel each other would still be noticed.
    const std::uint64_t before = __devbind_device_memory_used;
    const Result<void*> synchronous = malloc_sync(1 << 20);
    ASSERT_TRUE(synchronous.is_ok());
    // Passes a null stream, which is the default stream.
    const Result<void*> asynchronous = malloc_async(nullptr, 1 << 20);
    ASSERT_TRUE(asynchronous.is_ok());
    EXPECT_EQ(__devbind_device_memory_used, before);
    // The first block is filled with 0xAB and copied to the second, destination first, so finding
    // 0xAB at byte 12345 of the second shows that both allocations are usable and that the copy
    // went the right way.
    ASSERT_TRUE(memset_d8_sync(*synchronous.ok(), 0xAB, 1 << 20).is_ok());
    ASSERT_TRUE(memcpy_dtod_sync(*asynchronous.ok(), *synchronous.ok(), 1 << 20).is_ok());
    EXPECT_EQ(static_cast<unsigned char*>(*asynchronous.ok())[12345], 0xAB);
    EXPECT_TRUE(free_sync(*synchronous.ok()).is_ok());
    EXPECT_TRUE(free_async(*asynchronous.ok(), nullptr).is_ok());
    EXPECT_EQ(__devbind_device_memory_used, before);
}

// A megabyte comes from fresh pages, which a plain host allocation would hand out as zeros.
TEST_F(RuntimeResult, FreshRuntimeAllocationsHoldThePoisonNotZeros) {
    constexpr std::size_t bytes = 1 << 20;
    // Runs the same check for both allocators, the synchronous one first; the message below names
    // the one that failed.
    for (const bool asynchronous : {false, true}) {
        const Result<void*> made = asynchronous ? malloc_async(nullptr, bytes) : malloc_sync(bytes);
        ASSERT_TRUE(made.is_ok());
        const auto* first = static_cast<const unsigned char*>(*made.ok());
        // The count must equal the full 1048576 bytes, so a single byte without the poison fails
        // the test.
        EXPECT_EQ(std::count(first, first + bytes, qev::kit::kPoisonByte), bytes)
            << (asynchronous ? "cudaMallocAsync" : "cudaMalloc");
        // Blocks from both allocators are released through the synchronous free, after the scan
        // has finished reading them.
        EXPECT_TRUE(free_sync(*made.ok()).is_ok());
    }
}

} // namespace
} // namespace devbind::runtime::result
