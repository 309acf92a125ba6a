// The buffer and launch templates are metered where a metered package expands them, and only
// there: the binding's own code, and the same templates outside a metered package, cost nothing.
#include "devbind/tests/buffers_fixture.h"

#include <cstdint>

std::uint32_t metered_round_trip(const devbind::driver::safe::CudaStream& stream,
                                 const devbind::driver::safe::CudaFunction& add_one);
std::uint32_t unmetered_round_trip(const devbind::driver::safe::CudaStream& stream,
                                   const devbind::driver::safe::CudaFunction& add_one);

namespace devbind::driver::safe::test {
namespace {

struct Counters {
    std::int64_t fuel_remaining = __fuel_remaining;
    std::uint64_t total_memory = __total_memory_usage;
};

// Which entry, and whether the counters must move.
struct MeteringCase {
    const char* name;
    std::uint32_t (*round_trip)(const CudaStream&, const CudaFunction&);
    bool metered;
};

void PrintTo(const MeteringCase& c, std::ostream* out) {
    *out << c.name;
}

const MeteringCase kPackages[] = {
    {"a metered package pays for the templates it expands", metered_round_trip, true},
    {"the same templates outside a metered package cost nothing", unmetered_round_trip, false},
};

class PackageMetering : public ModuleTest, public ::testing::WithParamInterface<MeteringCase> {};

TEST_P(PackageMetering, MovesTheCountersOnlyWhenMetered) {
    auto stream = context->fuel_check_stream();
    const auto add_one = kernel("add_one_u32");
    const Counters before;
    EXPECT_EQ(GetParam().round_trip(*stream, add_one), 9u);
    // The read-back vector and the launch's argument arrays are counted host memory.
    if (GetParam().metered) {
        EXPECT_LT(__fuel_remaining, before.fuel_remaining);
        EXPECT_GT(__total_memory_usage, before.total_memory);
    } else {
        EXPECT_EQ(__fuel_remaining, before.fuel_remaining);
        EXPECT_EQ(__total_memory_usage, before.total_memory);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PackageMetering, ::testing::ValuesIn(kPackages), kRowName);

TEST_F(ModuleTest, TheBindingsOwnCodeCostsNothing) {
    const Counters before;
    auto stream = context->default_stream();
    auto other = context->new_stream().unwrap();
    auto event = other->record_event().unwrap();
    ASSERT_TRUE(stream->wait(event).is_ok());
    ASSERT_TRUE(stream->synchronize().is_ok());
    auto function = kernel("fill_u32");
    EXPECT_EQ(__fuel_remaining, before.fuel_remaining);
    EXPECT_EQ(__total_memory_usage, before.total_memory);
}

} // namespace
} // namespace devbind::driver::safe::test
