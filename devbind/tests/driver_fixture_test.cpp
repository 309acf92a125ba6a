// Against a fixture driver library that exports every entry point and records the arguments it
// receives. Every case starts from the fixture's initial answers; the cases about the first load
// need a process of their own, which ctest gives every case.
#include "devbind/src/driver/result.h"
#include "devbind/src/driver/sys/culib.h"
#include "devbind/src/driver/sys/entry_points.h"
#include "devbind/tests/first_load.h"
#include "devbind/tests/fixture_access.h"
#include "devbind/tests/flushed_counters.h"
#include "rt/tests/catch_panic.h"

#include <atomic>
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <thread>

namespace devbind::driver {
namespace {

using namespace sys;
using testing::fixture_state;
using testing::kFirstLoadNeedsItsOwnProcess;
using testing::loader_calls;

// Whatever answers a case set up, the next one starts from the fixture's initial ones.
class ResetFixtureDriver : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testing::reset_fixture_state(); }
};

// The initializer runs before main, ahead of the first test, and the value is there only to make
// that happen. The listener list takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const bool resetting_between_tests = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetFixtureDriver);
    return true;
}();

// Looks into the cell without starting a load, so a case can ask this and still observe the first
// load afterwards.
bool driver_table_loaded() {
    return loaded::LIB.get() != nullptr;
}

// Makes a pointer out of a recognisable number. These tests pass it along and compare it, and must
// not dereference it.
template <class T>
T* fake(std::uintptr_t address) {
    return reinterpret_cast<T*>(address);
}

TEST(DriverTable, LoadsFromTheFirstCandidateThatOpens) {
    if (driver_table_loaded())
        GTEST_SKIP() << kFirstLoadNeedsItsOwnProcess;
    int version = 0;
    EXPECT_EQ(loaded::cuDriverGetVersion(&version), CUDA_SUCCESS);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(loader_calls().opened_names, std::vector<std::string>{"libcuda.so"});
    EXPECT_TRUE(loader_calls().closed_handles.empty());
    EXPECT_EQ(loaded::LIB.get(), &loaded::culib());
}

// The driver's own layers are not metered; its cell's one-time routine is, like the cells of
// the other libraries.
TEST(DriverTable, OnlyTheFirstCallChargesTheCellsOneTimeRoutine) {
    // With the table already loaded the first cuInit would have nothing to charge, and the check
    // for lower fuel would fail.
    if (driver_table_loaded())
        GTEST_SKIP() << kFirstLoadNeedsItsOwnProcess;
    const testing::Flushed before = testing::Flushed::now();
    EXPECT_EQ(loaded::cuInit(0), CUDA_SUCCESS);
    const testing::Flushed after_load = testing::Flushed::now();
    EXPECT_LT(after_load.fuel_remaining, before.fuel_remaining);
    EXPECT_NE(after_load.signature, before.signature);
    EXPECT_EQ(loaded::cuInit(0), CUDA_SUCCESS);
    EXPECT_EQ(loaded::cuCtxSynchronize(), CUDA_SUCCESS);
    // The whole snapshot is compared: two more calls, one of them to an entry point not used
    // before, change neither the fuel nor the signature.
    EXPECT_EQ(testing::Flushed::now(), after_load);
}

TEST(DriverTable, ANameExportedWithoutAddressIsAnAbsentEntryAndTheLoadGoesOn) {
    // This succeeds although the table has no address for cuFuncLoad. The absent entry matters
    // only when it is called, which panics with its name, and the table stays usable after that.
    EXPECT_EQ(loaded::cuInit(0), CUDA_SUCCESS);
    const auto caught = rt::testing::catch_panic([] { (void)loaded::cuFuncLoad(nullptr); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, "Called a driver entry point that has no address: cuFuncLoad");
    EXPECT_EQ(loaded::cuCtxSynchronize(), CUDA_SUCCESS);
}

TEST(DriverTable, ConcurrentFirstCallsOpenTheLibraryOnce) {
    if (driver_table_loaded())
        GTEST_SKIP() << kFirstLoadNeedsItsOwnProcess;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Sized before any thread starts, so each thread writes its own element without a lock and the
    // storage does not move.
    std::vector<const loaded::Lib*> tables(8);
    for (std::size_t i = 0; i < tables.size(); ++i) {
        // The index is captured by value because the loop goes on changing it; the other captures
        // outlive the threads, which are joined below.
        threads.emplace_back([&, i] {
            while (!go.load())
                std::this_thread::yield();
            EXPECT_EQ(loaded::cuCtxSynchronize(), CUDA_SUCCESS);
            tables[i] = &loaded::culib();
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(loader_calls().opened_names.size(), 1U);
    for (const loaded::Lib* table : tables)
        EXPECT_EQ(table, tables.front());
}

TEST(EntryPointLayer, PassesAllElevenLaunchArgumentsUnchanged) {
    void* parameters[1] = {};
    void* extra[1] = {};
    // The numbers differ from one another, so a swapped pair would show: 1 to 3 are the grid, 4 to
    // 6 the block, 7 the shared memory size. For the two arrays it is the address that counts, not
    // the content.
    EXPECT_EQ(loaded::cuLaunchKernel(fake<CUfunc_st>(0xF0), 1, 2, 3, 4, 5, 6, 7,
                                     fake<CUstream_st>(0x5E), parameters, extra),
              CUDA_SUCCESS);
    const DriverFixtureState& state = fixture_state();
    EXPECT_STREQ(state.last_entry, "cuLaunchKernel");
    const unsigned long long expected[] = {0xF0,
                                           1,
                                           2,
                                           3,
                                           4,
                                           5,
                                           6,
                                           7,
                                           0x5E,
                                           reinterpret_cast<std::uintptr_t>(parameters),
                                           reinterpret_cast<std::uintptr_t>(extra)};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(state.arguments[i], expected[i]) << "argument " << i;
}

TEST(EntryPointLayer, PassesFloatsAndRecordsByValue) {
    EXPECT_EQ(loaded::cuTexRefSetMipmapLevelClamp(fake<CUtexref_st>(0x7E), 0.25F, 7.5F),
              CUDA_SUCCESS);
    const DriverFixtureState& state = fixture_state();
    EXPECT_EQ(state.arguments[0], 0x7EU);
    // Floats are recorded apart from the integer arguments. Both values are exact in binary, so
    // comparing for equality involves no rounding.
    EXPECT_EQ(state.float_arguments[0], 0.25);
    EXPECT_EQ(state.float_arguments[1], 7.5);

    const CUmemLocation location{CU_MEM_LOCATION_TYPE_HOST_NUMA, 3};
    EXPECT_EQ(loaded::cuMemPrefetchAsync_v2(0xD000, 64, location, 9, fake<CUstream_st>(0x5E)),
              CUDA_SUCCESS);
    EXPECT_EQ(state.location.type, CU_MEM_LOCATION_TYPE_HOST_NUMA);
    EXPECT_EQ(state.location.id, 3);
    // The location is recorded in a field of its own and takes no place among the numbered
    // arguments, so flags 9 is at index 2 and the stream at index 3.
    const unsigned long long expected[] = {0xD000, 64, 9, 0x5E};
    for (std::size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(state.arguments[i], expected[i]) << "argument " << i;
}

TEST(EntryPointLayer, ReturnsTheDriversCodeUnchanged) {
    DriverFixtureState& state = fixture_state();
    for (unsigned code : {1U, 400U, 999U, 4242U}) {
        state.result = static_cast<CUresult>(code);
        EXPECT_EQ(loaded::cuStreamQuery(nullptr), code);
    }
}

TEST(ResultLayer, AFailedCallCarriesTheCodeUnchanged) {
    DriverFixtureState& state = fixture_state();
    for (unsigned code : {1U, 201U, 700U, 999U, 4242U}) {
        state.result = static_cast<CUresult>(code);
        auto synchronized = result::stream::synchronize(nullptr);
        ASSERT_TRUE(synchronized.is_err());
        EXPECT_EQ(synchronized.err()->code(), code);
        auto allocated = result::malloc_sync(16);
        ASSERT_TRUE(allocated.is_err());
        EXPECT_EQ(allocated.err()->code(), code);
    }
}

TEST(ResultLayer, PassesArgumentsInTheDriversOrder) {
    const DriverFixtureState& state = fixture_state();

    // The wrapper takes the stream first, the driver the byte count. Index 0 is the driver's
    // output pointer, so the count is at 1 and the stream at 2.
    auto address = result::malloc_async(fake<CUstream_st>(0x5E), 4096);
    ASSERT_TRUE(address.is_ok());
    EXPECT_EQ(*address.ok(), 0x1000U);
    EXPECT_EQ(state.arguments[1], 4096U) << "the byte count comes before the stream";
    EXPECT_EQ(state.arguments[2], 0x5EU);

    auto value = result::device::get_attribute(3, CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT);
    ASSERT_TRUE(value.is_ok());
    // 16003 is 16 * 1000 + 3: the attribute's value is 16 and the device is 3, so swapped
    // arguments would give another answer.
    EXPECT_EQ(*value.ok(), 16003) << "the attribute comes before the device";

    ASSERT_TRUE(result::init().is_ok());
    EXPECT_STREQ(state.last_entry, "cuInit");
    EXPECT_EQ(state.arguments[0], 0U) << "flags 0";

    const CUmemLocation location{CU_MEM_LOCATION_TYPE_DEVICE, 2};
    ASSERT_TRUE(result::mem_prefetch_async(0xD000, 64, location, fake<CUstream_st>(0x5E)).is_ok());
    EXPECT_EQ(state.location.type, CU_MEM_LOCATION_TYPE_DEVICE);
    EXPECT_EQ(state.location.id, 2);
    EXPECT_EQ(state.arguments[2], 0U) << "flags 0";
    EXPECT_EQ(state.arguments[3], 0x5EU);
}

TEST(ResultLayer, NoCurrentContextIsSuccessWithNone) {
    DriverFixtureState& state = fixture_state();
    state.current_context = nullptr;
    auto none = result::ctx::get_current();
    ASSERT_TRUE(none.is_ok());
    // The driver reports a missing context as success with a null handle; the wrapper turns the
    // null into an empty optional, so callers need not compare handles with null.
    EXPECT_EQ(*none.ok(), std::nullopt);
    state.current_context = fake<CUctx_st>(0xC0);
    auto current = result::ctx::get_current();
    ASSERT_TRUE(current.is_ok());
    EXPECT_EQ(*current.ok(), fake<CUctx_st>(0xC0));
}

// Adds no terminating zero: a case that wants one puts it in the bytes, whose count must fit the
// fixture's array.
void set_device_name(std::string_view bytes) {
    DriverFixtureState& state = fixture_state();
    std::copy(bytes.begin(), bytes.end(), state.device_name);
    state.device_name_length = bytes.size();
}

TEST(DeviceName, TakesTheBytesUpToTheFirstZero) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    // The buffer holds 128 bytes, so 127 and the zero is the longest name that fits. The explicit
    // length 8 keeps the zero and the bytes after it, where a plain literal conversion would stop.
    // 0xFF and the lone lead byte 0xC3 each become U+FFFD, the bytes EF BF BD.
    const Case cases[] = {
        {"127 bytes and the zero", std::string(127, 'n') + '\0', std::string(127, 'n')},
        {"bytes after the zero are ignored", std::string("GPU\0junk", 8), "GPU"},
        {"ill-formed UTF-8 replaced", "\xffGPU\xc3" + std::string(1, '\0'),
         "\xEF\xBF\xBDGPU\xEF\xBF\xBD"},
        {"well-formed UTF-8 kept", "G\xc3\xa9" + std::string(1, '\0'), "G\xc3\xa9"},
    };
    for (const Case& c : cases) {
        set_device_name(c.bytes);
        auto name = result::device::get_name(0);
        ASSERT_TRUE(name.is_ok()) << c.what;
        EXPECT_EQ(*name.ok(), c.expected) << c.what;
    }
    EXPECT_EQ(fixture_state().arguments[1], 128U) << "the buffer's length";
}

TEST(DeviceName, AllHundredTwentyEightBytesWithoutZeroIsUnrecoverable) {
    // 150 bytes exceed the 128-byte buffer, so no zero can be among the bytes received. That ends
    // in a panic rather than an error result.
    set_device_name(std::string(150, 'x'));
    const auto caught = rt::testing::catch_panic([] { (void)result::device::get_name(0); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, "No null byte was present");
}

TEST(DeviceName, ADriverFailureIsAnError) {
    fixture_state().result = CUDA_ERROR_INVALID_DEVICE;
    auto name = result::device::get_name(7);
    ASSERT_TRUE(name.is_err());
    EXPECT_EQ(name.err()->code(), CUDA_ERROR_INVALID_DEVICE);
}

TEST(DriverErrorText, DebugFormNamesTheCodeAndQuotesTheDriversText) {
    struct Case {
        unsigned code;
        std::string expected;
    };
    // The expected texts are raw strings, so \t is a backslash and a t: control characters, quotes
    // and the two bytes of an accented letter come out escaped. 4242 has no name and prints as a
    // number.
    const Case cases[] = {
        {1, R"(DriverError(CUDA_ERROR_INVALID_VALUE, "invalid argument"))"},
        {600,
         R"(DriverError(CUDA_ERROR_NOT_READY, "tab\there, \"quoted\", it\'s \\ done\r\n\x01\x7f\xc3\xa9"))"},
        // The fixture cannot describe these: the name still comes from the table.
        {201,
         R"(DriverError(CUDA_ERROR_INVALID_CONTEXT, "<Failure when calling cuGetErrorString()>"))"},
        {4242, R"(DriverError(4242, "<Failure when calling cuGetErrorString()>"))"},
        {1000, R"(DriverError(QEV_ERROR_OUT_OF_FUEL, "ran out of fuel"))"},
    };
    for (const Case& c : cases) {
        const result::DriverError error(c.code);
        EXPECT_EQ(error.describe(), c.expected);
        std::ostringstream display;
        // A plain string shorter than 120 characters would be padded with # on the left here.
        display << std::setw(120) << std::setfill('#') << std::right << error;
        EXPECT_EQ(display.str(), c.expected) << "width and fill are ignored";
    }
}

TEST(DriverErrorText, AFailedLookupIsTheLookupsOwnError) {
    auto text = result::DriverError(201U).error_string();
    // The code is 1, from the failed lookup, and not the 201 being looked up. Unlike describe(),
    // which puts in a placeholder text and a name from the table, these two calls pass the
    // driver's failure on.
    ASSERT_TRUE(text.is_err());
    EXPECT_EQ(text.err()->code(), CUDA_ERROR_INVALID_VALUE);
    auto name = result::DriverError(201U).error_name();
    ASSERT_TRUE(name.is_err());
    EXPECT_EQ(name.err()->code(), CUDA_ERROR_INVALID_VALUE);

    auto known = result::DriverError(1U).error_name();
    ASSERT_TRUE(known.is_ok());
    EXPECT_STREQ(*known.ok(), "CUDA_ERROR_INVALID_VALUE");
}

} // namespace
} // namespace devbind::driver
