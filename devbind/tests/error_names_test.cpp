/*
 * Checks the table that gives result codes their names, and the error type that carries such a
 * code. The table must be sorted by code, spell names as the driver's header does and give nothing
 * for a number it lacks.
 */
#include "devbind/src/driver/result/driver_error.h"
#include "devbind/src/driver/result/error_names.h"

#include <gtest/gtest.h>
#include <set>

namespace devbind::driver::result {
namespace {

TEST(ResultCodeNames, NinetyEightDistinctCodesInOrder) {
    const auto names = result_code_names();
    EXPECT_EQ(names.size(), 98U);
    std::set<std::string_view> distinct;
    for (std::size_t i = 0; i < names.size(); ++i) {
        distinct.insert(names[i].name);
        // Strictly rising codes cannot repeat; the set is needed to show that the names do not
        // repeat either.
        if (i > 0)
            EXPECT_LT(names[i - 1].code, names[i].code);
    }
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(names.front().code, 0U);
    EXPECT_EQ(names.back().code, 1000U);
}

TEST(ResultCodeNames, NamesAsTheVendorSpellsThem) {
    struct Case {
        std::uint32_t code;
        const char* name;
    };
    const Case cases[] = {
        {0, "CUDA_SUCCESS"},
        {34, "CUDA_ERROR_STUB_LIBRARY"},
        {201, "CUDA_ERROR_INVALID_CONTEXT"},
        {302, "CUDA_ERROR_SHARED_OBJECT_SYMBOL_NOT_FOUND"},
        {720, "CUDA_ERROR_COOPERATIVE_LAUNCH_TOO_LARGE"},
        {915, "CUDA_ERROR_INVALID_RESOURCE_CONFIGURATION"},
        {999, "CUDA_ERROR_UNKNOWN"},
        {1000, "QEV_ERROR_OUT_OF_FUEL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(result_code_name(c.code), c.name) << c.code;
    // The first four fall in gaps between named codes and 1001 lies past the last, so a lookup
    // that settled for the nearest entry would fail.
    for (std::uint32_t unnamed : {9U, 203U, 706U, 916U, 1001U})
        EXPECT_EQ(result_code_name(unnamed), std::nullopt) << unnamed;
}

TEST(DriverError, IsTheCodeAlone) {
    // Four bytes leave room for the 32-bit code and nothing more, so a text must be looked up when
    // it is asked for.
    static_assert(sizeof(DriverError) == 4);
    EXPECT_EQ(DriverError(sys::CUDA_ERROR_INVALID_CONTEXT).code(), 201U);
    EXPECT_EQ(DriverError(QEV_ERROR_OUT_OF_FUEL), DriverError(1000U));
}

} // namespace
} // namespace devbind::driver::result
