// The random-number binding on the stand-in library: the table, the result layer, the fills
// and the error's text forms.
#include "devbind/src/curand/result/generate.h"
#include "devbind/src/curand/result/generator.h"
#include "devbind/src/curand/sys/culib.h"
#include "devbind/src/curand/sys/entry_points.h"
#include "devbind/tests/curand_standin.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <string_view>
#include <vector>

namespace devbind::curand {
namespace {

using result::CurandError;

// Expands the entry list with a macro that keeps just the name of each entry, so the result has
// the list file's order and length, and a change there shows up in the test below.
std::vector<std::string_view> names() {
    return {
#define DEVBIND_CURAND_ENTRY(name, result, params, args) #name,
#include "devbind/src/curand/sys/entry_points.def"
    };
}

TEST(CurandEntryPointList, TwentySevenNamesInAscendingByteOrder) {
    const std::vector<std::string_view> list = names();
    ASSERT_EQ(list.size(), 27U);
    EXPECT_EQ(list.front(), "curandCreateGenerator");
    EXPECT_EQ(list[24], "curandSetPseudoRandomGeneratorSeed");
    EXPECT_EQ(list.back(), "curandSetStream");
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    // is_sorted accepts equal neighbours. In a sorted list duplicates are adjacent, so this second
    // check rules them out.
    EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
    // The table is one pointer per entry point plus the library, with no other field or padding:
    // the pointers take 216 bytes where a pointer has eight.
    EXPECT_EQ(sizeof(sys::loaded::Lib), 27 * sizeof(void*) + sizeof(SharedLibrary));
}

TEST(CurandErrorText, DebugAndDisplayNameTheStatus) {
    const CurandError error(sys::CURAND_STATUS_NOT_INITIALIZED);
    EXPECT_EQ(error.describe(), "CurandError(CURAND_STATUS_NOT_INITIALIZED)");
    std::ostringstream display;
    display << std::setw(60) << std::setfill('-') << error << '|';
    // The bar follows directly, so the width of 60 neither pads the text nor stays pending for the
    // next output.
    EXPECT_EQ(display.str(), "CurandError(CURAND_STATUS_NOT_INITIALIZED)|");
    EXPECT_EQ(CurandError(sys::CURAND_STATUS_INTERNAL_ERROR).describe(),
              "CurandError(CURAND_STATUS_INTERNAL_ERROR)");
    EXPECT_STREQ(sys::status_name(sys::CURAND_STATUS_SUCCESS), "CURAND_STATUS_SUCCESS");
    // A status without a name is shown as its number, so an unknown code is still reported.
    EXPECT_EQ(CurandError(static_cast<sys::curandStatus>(7)).describe(), "CurandError(7)");
}

class CurandResult : public testing::CurandStandin {
protected:
    // Returns a generator that the caller owns and has to destroy. A failure in either step panics
    // in unwrap, so tests can use the result without checking it.
    sys::curandGenerator_t seeded(std::uint64_t seed) {
        sys::curandGenerator_t generator = result::create_generator().unwrap();
        result::set_seed(generator, seed).unwrap();
        return generator;
    }
};

TEST_F(CurandResult, TheFirstUseLoadsTheTableOnce) {
    int version = 0;
    EXPECT_EQ(sys::loaded::curandGetVersion(&version), sys::CURAND_STATUS_SUCCESS);
    EXPECT_EQ(version, 10306);
    // Read after a first call has gone through, because it is the use of an entry point that fills
    // the table.
    const sys::loaded::Lib* table = sys::loaded::LIB.get();
    ASSERT_NE(table, nullptr);
    // Asking for the table again must give the same object, not a second load.
    EXPECT_EQ(&sys::loaded::culib(), table);
}

TEST_F(CurandResult, CreateGeneratorPassesTheDefaultKindAndTheVariantItsOwn) {
    sys::curandGenerator_t generator = result::create_generator().unwrap();
    EXPECT_EQ(state().created_kind, 100U);
    // Destroyed before the variable is reused, as the handle would otherwise be lost.
    result::destroy_generator(generator).unwrap();
    generator = result::create_generator_kind(sys::CURAND_RNG_PSEUDO_PHILOX4_32_10).unwrap();
    EXPECT_EQ(state().created_kind, 161U);
    result::destroy_generator(generator).unwrap();
}

TEST_F(CurandResult, AFailingStatusComesBackAsCurandErrorAndNothingIsUndone) {
    sys::curandGenerator_t generator = seeded(1);
    // Makes the named entry point answer with this status until the failure is cleared by the call
    // with nullptr.
    fail("curandSetGeneratorOffset", sys::CURAND_STATUS_OUT_OF_RANGE);
    const auto positioned = result::set_offset(generator, 5);
    ASSERT_TRUE(positioned.is_err());
    EXPECT_EQ(positioned.err()->status(), sys::CURAND_STATUS_OUT_OF_RANGE);
    fail("curandCreateGenerator", sys::CURAND_STATUS_ALLOCATION_FAILED);
    EXPECT_EQ(result::create_generator().err()->status(), sys::CURAND_STATUS_ALLOCATION_FAILED);
    fail(nullptr, 0);
    // The generator must still be destroyable after the failed offset, which shows that the
    // wrapper did not release it on the error.
    result::destroy_generator(generator).unwrap();
}

// The fills are overloaded on the element type, so the pointer's type alone selects the entry
// point: double data goes to curandGenerateUniformDouble, unsigned int data to curandGenerate.
TEST_F(CurandResult, TheFillsCallTheEntryPointOfTheirElementType) {
    sys::curandGenerator_t generator = seeded(7);
    std::vector<double> doubles(4);
    std::vector<unsigned int> words(4);
    std::vector<float> floats(4);
    std::vector<unsigned long long> longs(4);
    // Each row holds a callable, since the fills differ in element type and number of arguments
    // and could not share one function pointer type.
    struct Case {
        std::function<result::Result<void>()> fill;
        const char* entry_point;
    };
    const Case cases[] = {
        {[&] { return result::UniformFill::fill(generator, doubles.data(), 4); },
         "curandGenerateUniformDouble"},
        {[&] { return result::UniformFill::fill(generator, words.data(), 4); }, "curandGenerate"},
        {[&] { return result::UniformFill::fill(generator, floats.data(), 4); },
         "curandGenerateUniform"},
        {[&] { return result::UniformFill::fill(generator, longs.data(), 4); },
         "curandGenerateLongLong"},
        {[&] { return result::NormalFill::fill(generator, floats.data(), 4, 0.0F, 1.0F); },
         "curandGenerateNormal"},
        {[&] { return result::NormalFill::fill(generator, doubles.data(), 4, 0.0, 1.0); },
         "curandGenerateNormalDouble"},
        {[&] { return result::LogNormalFill::fill(generator, floats.data(), 4, 0.0F, 1.0F); },
         "curandGenerateLogNormal"},
        {[&] { return result::LogNormalFill::fill(generator, doubles.data(), 4, 1.5, 2.0); },
         "curandGenerateLogNormalDouble"},
        {[&] { return result::generate::poisson_u32(generator, words.data(), 4, 3.0); },
         "curandGeneratePoisson"},
    };
    for (const Case& each : cases) {
        (void)each.fill();
        EXPECT_EQ(last_entry(), each.entry_point);
        EXPECT_EQ(state().call.arguments[0], reinterpret_cast<std::uint64_t>(generator));
        EXPECT_EQ(state().call.arguments[2], 4U);
    }
    // Relies on the Poisson row being the last in the table, as the state still holds that call. A
    // row added after it would break this check.
    EXPECT_EQ(state().call.arguments[3], 3U); // the Poisson lambda, passed on
    result::destroy_generator(generator).unwrap();
}

TEST_F(CurandResult, TheSameSeedAndOffsetGiveTheSameNumbers) {
    sys::curandGenerator_t first = seeded(42);
    sys::curandGenerator_t second = seeded(42);
    std::vector<double> a(8), b(8), c(4);
    result::generate::uniform_f64(first, a.data(), a.size()).unwrap();
    result::generate::uniform_f64(second, b.data(), b.size()).unwrap();
    EXPECT_EQ(a, b);
    // The interval is open at 0 and closed at 1, so 0 is excluded but 1 is allowed.
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](double x) { return x > 0.0 && x <= 1.0; }));
    // The offset is absolute, not relative to the current position: `second` has already produced
    // eight numbers, yet offset 4 must give a[4] to a[7] again, not numbers 12 to 15.
    result::set_offset(second, 4).unwrap();
    result::generate::uniform_f64(second, c.data(), c.size()).unwrap();
    EXPECT_TRUE(std::equal(c.begin(), c.end(), a.begin() + 4));
    result::destroy_generator(first).unwrap();
    result::destroy_generator(second).unwrap();
}

} // namespace
} // namespace devbind::curand
