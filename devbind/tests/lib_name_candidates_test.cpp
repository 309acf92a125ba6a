/*
 * Pins down which file names are tried for a library's base name, and in what order, and the text
 * of the panic raised when none can be opened. The order matters because the first name that opens
 * decides which installed version is used. The two functions are tested apart, with the panic
 * given a made-up list, so no library has to be installed.
 */
#include "devbind/src/lib_name_candidates.h"
#include "devbind/src/panic_no_lib_found.h"
#include "rt/tests/catch_panic.h"

#include <gtest/gtest.h>

namespace devbind {
namespace {

TEST(LibNameCandidates, CudaInTheLoaderOrder) {
    const std::vector<std::string> expected = {
        "libcuda.so",         "libcuda64.so",       "libcuda64_12.so", "libcuda64_126.so",
        "libcuda64_126_0.so", "libcuda64_120_6.so", "libcuda64_10.so", "libcuda64_120_0.so",
        "libcuda64_9.so",     "libcuda.so.12",      "libcuda.so.11",   "libcuda.so.10",
        "libcuda.so.1"};
    EXPECT_EQ(get_lib_name_candidates("cuda"), expected);
}

// Spot checks against the full list above: index 4 is the fifth form, 64_126_0, and index 5 the
// sixth, 64_120_6. The base name goes in unchanged, capitals included, as cublasLt shows.
TEST(LibNameCandidates, AnyBaseNameTakesTheSameForms) {
    const std::vector<std::string> names = get_lib_name_candidates("nvcuda");
    ASSERT_EQ(names.size(), 13U);
    EXPECT_EQ(names.front(), "libnvcuda.so");
    EXPECT_EQ(names[4], "libnvcuda64_126_0.so");
    EXPECT_EQ(names[5], "libnvcuda64_120_6.so");
    EXPECT_EQ(names.back(), "libnvcuda.so.1");
    EXPECT_EQ(get_lib_name_candidates("cublasLt")[3], "libcublasLt64_126.so");
}

TEST(PanicNoLibFound, NamesTheBaseNameAndEveryNameTried) {
    const std::vector<std::string> tried = {"libx.so", "libx.so.1"};
    const auto caught = rt::testing::catch_panic([&] { panic_no_lib_found("x", tried); });
    ASSERT_TRUE(caught);
    const std::string message =
        "Unable to dynamically load the \"x\" shared library - searched for library names: "
        "[\"libx.so\", \"libx.so.1\"]. Ensure that `LD_LIBRARY_PATH` has the correct path to the "
        "installed library. If the shared library is present on the system under a different "
        "name than one of those listed above, please open a GitHub issue.";
    EXPECT_EQ(caught->message, message);
    EXPECT_EQ(caught->report, rt::testing::report_text("devbind/src/lib", 106, 5, message));
}

} // namespace
} // namespace devbind
