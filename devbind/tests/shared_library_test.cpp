/*
 * Opens libraries through the real loader and checks that a failed open or lookup returns an error
 * with its kind and the loader's own text.
 */
#include "devbind/src/shared_library.h"

#include <gtest/gtest.h>

namespace devbind {
namespace {

TEST(SharedLibrary, AFailedOpenCarriesTheLoaderText) {
    auto opened = SharedLibrary::open("libdevbind-no-such-library.so");
    ASSERT_TRUE(opened.is_err());
    EXPECT_EQ(opened.err()->kind(), LoaderError::Kind::open);
    // Only the name is searched for, as the rest of the message is the loader's wording.
    EXPECT_NE(opened.err()->loader_text().find("libdevbind-no-such-library.so"), std::string::npos);
}

TEST(SharedLibrary, LooksUpSymbolsAndReportsAMissingOneWithItsText) {
    auto opened = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(opened.is_ok());
    auto found = opened.ok()->lookup("malloc");
    ASSERT_TRUE(found.is_ok());
    EXPECT_NE(*found.ok(), nullptr);

    auto missing = opened.ok()->lookup("devbind_no_such_symbol");
    ASSERT_TRUE(missing.is_err());
    const LoaderError& error = *missing.err();
    EXPECT_EQ(error.kind(), LoaderError::Kind::symbol);
    EXPECT_NE(error.loader_text().find("devbind_no_such_symbol"), std::string::npos);
    // Joining the raw text matches only while it holds nothing that needs escaping; the next test
    // covers quotes.
    EXPECT_EQ(error.describe(), "DlSym { desc: \"" + error.loader_text() + "\" }");
}

TEST(LoaderError, DebugFormQuotesTheText) {
    EXPECT_EQ(LoaderError(LoaderError::Kind::open, "say \"hi\"").describe(),
              R"(DlOpen { desc: "say \"hi\"" })");
}

} // namespace
} // namespace devbind
