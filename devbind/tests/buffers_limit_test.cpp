// The device-memory limit: an allocation that would take the tracked bytes above it ends the
// process with status 82, silently and before any driver call. Each row runs in a child.
#include "devbind/tests/buffers_child_process.h"
#include "devbind/tests/buffers_fixture.h"
#include "rt/panic.h"

#include <cstdint>
#include <limits>

namespace devbind::driver::safe::test {
namespace {

using devbind::testing::ChildOutcome;
using devbind::testing::report_at_exit;
using devbind::testing::run_in_child;

struct Allocation {
    std::uint64_t elements;
    int element_bytes; // 1, 4 or 8
};

struct LimitCase {
    const char* name;
    bool tracking;
    std::uint64_t limit;
    std::vector<Allocation> before; // made first and kept
    Allocation last;
    bool ends;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max() - 299;

const LimitCase kLimitCases[] = {
    {"600 then 400 reach the limit exactly", true, 1000, {{600, 1}}, {400, 1}, false},
    {"one byte above the limit", true, 1000, {{600, 1}, {400, 1}}, {1, 1}, true},
    {"a first allocation above the limit", true, 1000, {}, {1001, 1}, true},
    {"eight-byte elements up to the limit", true, 1000, {{600, 1}}, {50, 8}, false},
    {"one eight-byte element too many", true, 1000, {{600, 1}}, {51, 8}, true},
    {"four-byte elements count four bytes each", true, 1000, {{250, 4}}, {1, 1}, true},
    // 600 + kHuge wraps to 300: a wrapped sum must not pass for one below the limit.
    {"a sum that overflows 64 bits", true, 1000, {{600, 1}}, {kHuge, 1}, true},
    {"limit 0 refuses nothing", true, 0, {{600, 1}, {400, 1}}, {1 << 20, 1}, false},
    {"no limit without tracking", false, 1000, {{600, 1}, {400, 1}}, {1, 1}, false},
};

class DeviceMemoryLimit : public BuffersTest, public ::testing::WithParamInterface<LimitCase> {};

// Keeps whatever alloc<T> gives, for any of the three element sizes.
struct Kept {
    std::vector<CudaSlice<std::uint8_t>> bytes;
    std::vector<CudaSlice<std::uint32_t>> words;
    std::vector<CudaSlice<std::uint64_t>> longs;

    void allocate(const CudaStream& stream, const Allocation& a) {
        switch (a.element_bytes) {
        case 1:
            bytes.push_back(alloc<std::uint8_t>(stream, a.elements).unwrap());
            break;
        case 4:
            words.push_back(alloc<std::uint32_t>(stream, a.elements).unwrap());
            break;
        default:
            longs.push_back(alloc<std::uint64_t>(stream, a.elements).unwrap());
            break;
        }
    }
};

TEST_P(DeviceMemoryLimit, EndsTheProcessOnlyAboveTheLimit) {
    const LimitCase& c = GetParam();
    const ChildOutcome outcome = run_in_child([&] {
        auto context = new_context();
        if (c.tracking) {
            context->enable_memory_tracking(c.limit);
        }
        auto stream = context->default_stream();
        Kept kept;
        for (const Allocation& a : c.before) {
            kept.allocate(*stream, a);
        }
        clear_trace();
        // What reached the driver for the last allocation, also when it ends the process.
        report_at_exit([this] {
            std::string seen;
            for (const std::string& name : calls()) {
                seen += name + ";";
            }
            return seen;
        });
        kept.allocate(*stream, c.last);
    });
    ASSERT_TRUE(outcome.exited);
    if (c.ends) {
        EXPECT_EQ(outcome.status, 82);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.report, "") << "no driver call for the refused allocation";
    } else {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_NE(outcome.report.find("cuMemAllocAsync;"), std::string::npos) << outcome.report;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DeviceMemoryLimit, ::testing::ValuesIn(kLimitCases), kRowName);

TEST_F(BuffersTest, AByteSizeBeyond64BitsIsAnUnrecoverableFailure) {
    auto context = new_context();
    context->enable_memory_tracking(0);
    auto stream = context->default_stream();
    clear_trace();
    // 2^61 eight-byte elements are 2^64 bytes: wrapped, a buffer of 0 bytes.
    EXPECT_THROW((void)alloc<std::uint64_t>(*stream, std::uint64_t{1} << 61), rt::Panic);
    EXPECT_THROW((void)alloc_zeros<std::uint32_t>(*stream, std::uint64_t{1} << 62), rt::Panic);
    EXPECT_EQ(calls(), Calls{});
    EXPECT_EQ(tracked_bytes(context), 0u);
}

} // namespace
} // namespace devbind::driver::safe::test
