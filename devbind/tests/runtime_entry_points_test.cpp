// The runtime's table and entry-point layer on the stand-in runtime: order and size of the
// table, one load for every later call, arguments and results passed through unchanged.
#include "devbind/src/runtime/sys/culib.h"
#include "devbind/src/runtime/sys/entry_points.h"
#include "devbind/tests/loader_calls.h"
#include "devbind/tests/runtime_standin.h"
#include "metering/counters.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string_view>
#include <thread>
#include <vector>

namespace devbind::runtime::sys {
namespace {

using devbind::testing::loader_calls;

// Expands the entry list with a macro that keeps just the name as text, so the vector has the
// order of the list itself.
std::vector<std::string_view> names() {
    return {
#define DEVBIND_RUNTIME_ENTRY(name, result, params, args) #name,
#include "devbind/src/runtime/sys/entry_points.def"
    };
}

TEST(RuntimeEntryPointList, ThreeHundredThreeNamesInAscendingByteOrder) {
    const std::vector<std::string_view> list = names();
    ASSERT_EQ(list.size(), 303U);
    EXPECT_EQ(list.front(), "cudaArrayGetInfo");
    EXPECT_EQ(list.back(), "cudaWaitExternalSemaphoresAsync_v2");
    // is_sorted accepts equal neighbours, so the next check is needed to rule out duplicates; in a
    // sorted list they would stand side by side.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    const auto at = [&](std::string_view name) {
        return std::find(list.begin(), list.end(), name);
    };
    // Two cases that are easy to get wrong when adding a name: a name sorts before a longer one
    // that begins with it, and upper case sorts before lower case, so the F of MemFree (0x46)
    // precedes the c of Memcpy (0x63).
    EXPECT_LT(at("cudaEventCreate"), at("cudaEventCreateWithFlags"));
    EXPECT_LT(at("cudaGraphAddMemFreeNode"), at("cudaGraphAddMemcpyNode"));
    // The table is one pointer per name with the library after them and no padding. With 8-byte
    // pointers the library starts at byte 303 * 8 = 2424.
    EXPECT_EQ(sizeof(loaded::Lib), 303 * sizeof(void*) + sizeof(SharedLibrary));
    EXPECT_EQ(offsetof(loaded::Lib, library), 303 * sizeof(void*));
}

TEST(RuntimeStatus, TheDebugTextIsThePublishedNameAlone) {
    EXPECT_STREQ(status_name(cudaSuccess), "cudaSuccess");
    EXPECT_STREQ(status_name(cudaErrorInvalidValue), "cudaErrorInvalidValue");
    EXPECT_STREQ(status_name(cudaErrorUnknown), "cudaErrorUnknown");
    EXPECT_STREQ(status_name(cudaErrorApiFailureBase), "cudaErrorApiFailureBase");
    // A number without a published name gives null, which the loop below relies on to count the
    // named ones.
    EXPECT_EQ(status_name(static_cast<cudaError>(10)), nullptr);
    int published = 0;
    // The range ends at 10000 inclusive, the value of cudaErrorApiFailureBase; each comparison
    // adds 0 or 1.
    for (unsigned int value = 0; value <= 10000; ++value)
        published += status_name(static_cast<cudaError>(value)) != nullptr;
    EXPECT_EQ(published, 132);
}

class RuntimeEntryPoints : public devbind::testing::RuntimeStandin {};

TEST_F(RuntimeEntryPoints, TheFirstCallLoadsOnceForEveryThread) {
    // The loader's record may already hold an open from an earlier use in this process, so the
    // test looks at the growth and not at the total. If the table was loaded before, the growth is
    // 0.
    const std::size_t opened_before = loader_calls().opened_names.size();
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes its own element, so the vector needs
    // no lock; the reads come after the joins.
    std::vector<const loaded::Lib*> tables(4);
    for (std::size_t i = 0; i < tables.size(); ++i)
        threads.emplace_back([&tables, i] { tables[i] = &loaded::culib(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const loaded::Lib* table : tables)
        EXPECT_EQ(table, loaded::LIB.get());
    int version = 0;
    EXPECT_EQ(loaded::cudaRuntimeGetVersion(&version), cudaSuccess);
    EXPECT_EQ(version, 12060);
    // The stand-in is "libcudart.so", the first candidate; at most that one open in all.
    EXPECT_LE(loader_calls().opened_names.size() - opened_before, 1U);
    for (const std::string& name : loader_calls().opened_names)
        EXPECT_EQ(name, "libcudart.so");
}

TEST_F(RuntimeEntryPoints, CallsOnTheLoadedTableMoveNoCounter) {
    (void)loaded::culib();
    const auto counters = [] {
        return std::array<std::uint64_t, 6>{__devbind_fuel_used,
                                            __devbind_runtime_signature,
                                            __devbind_device_memory_used,
                                            __devbind_host_memory_used,
                                            static_cast<std::uint64_t>(__fuel_remaining),
                                            __runtime_signature};
    };
    // Taken after the table is loaded, so whatever the first load costs stays out of the
    // comparison.
    const auto before = counters();
    int value = 0;
    void* address = nullptr;
    EXPECT_EQ(loaded::cudaGetDeviceCount(&value), cudaSuccess);
    EXPECT_EQ(loaded::cudaMalloc(&address, 64), cudaSuccess);
    EXPECT_EQ(loaded::cudaFree(address), cudaSuccess);
    EXPECT_EQ(counters(), before);
}

TEST_F(RuntimeEntryPoints, AStatusReachesTheCallerUnchanged) {
    // The wrapper has to return this number as it is and not turn it into some general error; the
    // cast below compares it as a plain number.
    state().call.forced_status = 4242;
    int count = 0;
    EXPECT_EQ(static_cast<unsigned int>(loaded::cudaGetDeviceCount(&count)), 4242U);
}

TEST_F(RuntimeEntryPoints, NamesAndDescriptionsAreTheLibrarysOwnPointers) {
    const char* name = loaded::cudaGetErrorName(cudaErrorInvalidValue);
    EXPECT_STREQ(name, "cudaErrorInvalidValue");
    // Compares the pointers and not the characters, so a wrapper that returned a copy of the text
    // would fail here.
    EXPECT_EQ(loaded::cudaGetErrorName(cudaErrorInvalidValue), name);
    EXPECT_EQ(loaded::cudaGetErrorString(cudaErrorInvalidValue),
              loaded::culib().cudaGetErrorString(cudaErrorInvalidValue));
}

TEST_F(RuntimeEntryPoints, RecordsAndTheNinthArgumentArriveWhole) {
    // The record comes back by value; the widths 8, 16 and 32 differ, so exchanged fields would
    // show.
    const cudaChannelFormatDesc desc =
        loaded::cudaCreateChannelDesc(8, 16, 0, 32, cudaChannelFormatKindFloat);
    EXPECT_EQ(desc.x, 8);
    EXPECT_EQ(desc.y, 16);
    EXPECT_EQ(desc.w, 32);
    EXPECT_EQ(desc.f, cudaChannelFormatKindFloat);

    // A made-up handle that serves as a recognisable bit pattern for the last argument.
    const auto stream = reinterpret_cast<cudaStream_t>(0x9999);
    EXPECT_EQ(loaded::cudaMemcpy2DToArrayAsync(nullptr, 1, 2, nullptr, 3, 4, 5,
                                               cudaMemcpyDeviceToDevice, stream),
              cudaErrorNotSupported);
    EXPECT_EQ(last_entry(), "cudaMemcpy2DToArrayAsync");
    // Counting from 0, the copy kind is argument 7, where device to device is 3, and the stream is
    // argument 8, the ninth.
    EXPECT_EQ(state().call.arguments[7], 3U);
    EXPECT_EQ(state().call.arguments[8], 0x9999U);

    EXPECT_EQ(
        loaded::cudaDeviceFlushGPUDirectRDMAWrites(cudaFlushGPUDirectRDMAWritesTargetCurrentDevice,
                                                   cudaFlushGPUDirectRDMAWritesToAllDevices),
        cudaErrorNotSupported);
    // The two enumerators arrive as their numeric values, target 0 and scope 200, in the order
    // they were passed.
    EXPECT_EQ(state().call.arguments[0], 0U);
    EXPECT_EQ(state().call.arguments[1], 200U);
}

} // namespace
} // namespace devbind::runtime::sys
