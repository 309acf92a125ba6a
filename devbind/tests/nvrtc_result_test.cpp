// The compiler binding's lower layers on the stand-in compiler: the table, the result layer's
// buffers and failures, and the error's text forms.
#include "devbind/src/nvrtc/result/program.h"
#include "devbind/src/nvrtc/sys/culib.h"
#include "devbind/src/nvrtc/sys/entry_points.h"
#include "devbind/tests/nvrtc_standin.h"
#include "rt/tests/catch_panic.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <string_view>

namespace devbind::nvrtc {
namespace {

using result::NvrtcError;

std::vector<std::string_view> names() {
    return {
#define DEVBIND_NVRTC_ENTRY(name, result, params, args) #name,
#include "devbind/src/nvrtc/sys/entry_points.def"
    };
}

// Byte order puts capitals before small letters, so nvrtcGetLTOIR at 7 comes before
// nvrtcGetLoweredName at 9: 'T' is less than 'o'.
TEST(NvrtcEntryPointList, TwentyOneNamesInAscendingByteOrder) {
    const std::vector<std::string_view> list = names();
    ASSERT_EQ(list.size(), 21U);
    EXPECT_EQ(list.front(), "nvrtcAddNameExpression");
    EXPECT_EQ(list[7], "nvrtcGetLTOIR");
    EXPECT_EQ(list[9], "nvrtcGetLoweredName");
    EXPECT_EQ(list.back(), "nvrtcVersion");
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // The table is one pointer for each entry plus the library handle and nothing else. A new
    // entry changes the 21 here and in the size check above.
    EXPECT_EQ(sizeof(sys::loaded::Lib), 21 * sizeof(void*) + sizeof(SharedLibrary));
}

TEST(NvrtcErrorText, DebugAndDisplayNameTheStatusWithoutTheCompiler) {
    struct Case {
        sys::nvrtcResult status;
        const char* text;
    };
    // A status with no name of its own, here 13, is written as its number.
    const Case cases[] = {
        {sys::NVRTC_ERROR_COMPILATION, "NvrtcError(NVRTC_ERROR_COMPILATION)"},
        {sys::NVRTC_ERROR_TIME_FILE_WRITE_FAILED, "NvrtcError(NVRTC_ERROR_TIME_FILE_WRITE_FAILED)"},
        {sys::NVRTC_ERROR_OUT_OF_MEMORY, "NvrtcError(NVRTC_ERROR_OUT_OF_MEMORY)"},
        {static_cast<sys::nvrtcResult>(13), "NvrtcError(13)"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(NvrtcError(each.status).describe(), each.text);
        std::ostringstream display;
        // The longest of these texts has 46 characters, so a width of 70 would show as '+' signs
        // if it were applied.
        display << std::setw(70) << std::setfill('+') << NvrtcError(each.status) << '|';
        EXPECT_EQ(display.str(), std::string(each.text) + "|");
    }
    EXPECT_STREQ(sys::status_name(sys::NVRTC_SUCCESS), "NVRTC_SUCCESS");
}

class NvrtcResult : public testing::NvrtcStandin {
protected:
    // A compiled program of the stand-in, whose module text is "module.so\n" and a NUL.
    sys::nvrtcProgram compiled() {
        // At this layer a program is a bare handle that nothing releases by itself. Each test
        // passes it to destroy_program, or the fixture's TearDown reports it as left over.
        sys::nvrtcProgram program = result::create_program(source, nullptr).unwrap();
        EXPECT_EQ(sys::loaded::nvrtcCompileProgram(program, 0, nullptr), sys::NVRTC_SUCCESS);
        return program;
    }
    const char* source = "//! module module.so\n";
};

TEST_F(NvrtcResult, TheFirstUseLoadsTheTable) {
    int major = 0;
    int minor = 0;
    EXPECT_EQ(sys::loaded::nvrtcVersion(&major, &minor), sys::NVRTC_SUCCESS);
    EXPECT_EQ(major * 10 + minor, 126);
    // Calling any entry point is enough to fill LIB; culib() then returns that same table.
    EXPECT_EQ(&sys::loaded::culib(), sys::loaded::LIB.get());
}

TEST_F(NvrtcResult, CreateProgramPassesNoNameAndNoHeaders) {
    sys::nvrtcProgram program = result::create_program(source, nullptr).unwrap();
    EXPECT_EQ(last_entry(), "nvrtcCreateProgram");
    // The recorded arguments are in the order of nvrtcCreateProgram: 1 is the source, passed on as
    // the same pointer, 2 the name, 3 the header count, and 4 and 5 the header arrays. They are
    // read before destroy_program makes the next call.
    const std::uint64_t* arguments = state().call.arguments;
    EXPECT_EQ(arguments[1], reinterpret_cast<std::uint64_t>(source));
    EXPECT_EQ(arguments[2], 0U);
    EXPECT_EQ(arguments[3], 0U);
    EXPECT_EQ(arguments[4], 0U);
    EXPECT_EQ(arguments[5], 0U);
    EXPECT_TRUE(result::destroy_program(program).is_ok());
    EXPECT_EQ(live_programs(), 0);
}

TEST_F(NvrtcResult, GetPtxReturnsExactlyTheReportedBytes) {
    sys::nvrtcProgram program = compiled();
    const std::vector<char> ptx = result::get_ptx(program).unwrap();
    // The 9 characters of the name, the newline and the NUL make 11; this layer keeps the NUL.
    EXPECT_EQ(std::string(ptx.begin(), ptx.end()), std::string("module.so\n\0", 11));
    result::destroy_program(program).unwrap();
}

TEST_F(NvrtcResult, ALogOfSizeZeroIsEmptyAndTheSecondCallIsStillMade) {
    sys::nvrtcProgram program = compiled();
    override_log("");
    const std::vector<char> log = result::get_program_log(program).unwrap();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(last_entry(), "nvrtcGetProgramLog");
    result::destroy_program(program).unwrap();
}

TEST_F(NvrtcResult, ASizeBeyondTheLargestSignedSizeIsUnrecoverable) {
    sys::nvrtcProgram program = compiled();
    // 2^63 is one more than the largest signed 64-bit value, so the size is refused before any
    // buffer is made.
    state().ptx_size = std::uint64_t{1} << 63;
    state().ptx_size_overridden = 1;
    const auto caught = rt::testing::catch_panic([&] { (void)result::get_ptx(program); });
    state().ptx_size_overridden = 0;
    ASSERT_TRUE(caught);
    EXPECT_EQ(caught->message, "capacity overflow");
    EXPECT_EQ(last_entry(), "nvrtcGetPTXSize"); // nothing allocated, no second call
    // get_ptx only borrows the handle, so the program outlives the failure and still has to be
    // destroyed.
    result::destroy_program(program).unwrap();
}

TEST_F(NvrtcResult, FailuresOfEitherCallComeBackAsTheirStatus) {
    sys::nvrtcProgram program = compiled();
    // A failed size call ends get_ptx at once, so it is the last entry recorded. In the second
    // round the size call has to succeed again for nvrtcGetPTX to be reached, so each call of fail
    // replaces the one before.
    for (const char* failing : {"nvrtcGetPTXSize", "nvrtcGetPTX"}) {
        fail(failing, sys::NVRTC_ERROR_INVALID_PROGRAM);
        const auto ptx = result::get_ptx(program);
        ASSERT_TRUE(ptx.is_err()) << failing;
        EXPECT_EQ(ptx.err()->status(), sys::NVRTC_ERROR_INVALID_PROGRAM);
        EXPECT_EQ(last_entry(), failing);
    }
    fail("nvrtcCreateProgram", sys::NVRTC_ERROR_PROGRAM_CREATION_FAILURE);
    EXPECT_EQ(result::create_program(source, "named").err()->status(),
              sys::NVRTC_ERROR_PROGRAM_CREATION_FAILURE);
    fail("nvrtcDestroyProgram", sys::NVRTC_ERROR_INVALID_PROGRAM);
    EXPECT_TRUE(result::destroy_program(program).is_err());
    fail(nullptr, 0);
    result::destroy_program(program).unwrap();
}

} // namespace
} // namespace devbind::nvrtc
