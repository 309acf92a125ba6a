// The text forms of RuntimeError with the stand-in runtime's descriptions.
#include "devbind/src/runtime/result/runtime_error.h"
#include "devbind/tests/runtime_standin.h"

#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>

namespace devbind::runtime::result {
namespace {

class RuntimeErrorText : public devbind::testing::RuntimeStandin {};

TEST_F(RuntimeErrorText, DebugIsTheNameAndTheQuotedDescription) {
    const RuntimeError error(sys::cudaErrorInvalidValue);
    EXPECT_EQ(error.describe(), R"(RuntimeError(cudaErrorInvalidValue, "invalid argument"))");
    EXPECT_STREQ(error.error_name(), "cudaErrorInvalidValue");
    EXPECT_STREQ(error.error_string(), "invalid argument");
}

TEST_F(RuntimeErrorText, DisplayIsTheDebugTextWhateverTheStreamsOptions) {
    const RuntimeError error(sys::cudaErrorApiFailureBase);
    std::ostringstream display;
    // The text is 64 characters, so an applied width of 90 would add 26 stars. The bar would be
    // padded too if the width were still set, so printing the error must also clear it.
    display << std::setw(90) << std::setfill('*') << std::left << error << '|';
    EXPECT_EQ(display.str(), error.describe() + "|");
    EXPECT_EQ(error.describe(),
              R"(RuntimeError(cudaErrorApiFailureBase, "unrecognized error code"))");
}

TEST_F(RuntimeErrorText, TheDescriptionIsEscaped) {
    // The characters are quotes, one backslash, a tab, an apostrophe and byte 1; each comes back
    // as a visible escape.
    describe_every_status_as("say \"no\"\\\tnow'\x01");
    EXPECT_EQ(RuntimeError(sys::cudaErrorNotSupported).describe(),
              R"(RuntimeError(cudaErrorNotSupported, "say \"no\"\\\tnow\'\x01"))");
}

TEST_F(RuntimeErrorText, TheAlternateFormPutsEachFieldOnItsLine) {
    EXPECT_EQ(RuntimeError(sys::cudaErrorMemoryAllocation).describe(true),
              "RuntimeError(\n    cudaErrorMemoryAllocation,\n    \"out of memory\",\n)");
}

TEST_F(RuntimeErrorText, AnUnpublishedStatusShowsItsNumber) {
    // With no name for 4242, the number takes the name's place.
    EXPECT_EQ(RuntimeError(static_cast<sys::cudaError>(4242)).describe(),
              R"(RuntimeError(4242, "unrecognized error code"))");
}

} // namespace
} // namespace devbind::runtime::result
