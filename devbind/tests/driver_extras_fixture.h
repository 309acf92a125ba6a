#pragma once
// A test of external memory, graphs or the profiler on the stand-in driver: the owning layer's
// fixture, which also finds no external memory or graph left alive at the end.
#include "devbind/tests/safe/driver_fixture.h"

#include <ostream>

namespace devbind::driver::safe::test {

// Table rows print by their `name`.
template <class Row>
requires requires(const Row& row) {
    row.name;
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class ExtrasTest : public HandlesTest {
protected:
    void TearDown() override {
        HandlesTest::TearDown();
        const qev_standin_counts live = control.live();
        EXPECT_EQ(live.external_memories, 0u) << "external memories left";
        EXPECT_EQ(live.graphs, 0u) << "graphs left";
        EXPECT_EQ(live.graph_execs, 0u) << "instantiated graphs left";
    }
};

} // namespace devbind::driver::safe::test
