#pragma once
// A test of the owning layer on the stand-in driver, read through its trace. The driver is reset
// before, and at the end nothing the test made may be left alive in it.
#include "devbind/src/driver/safe/core/context.h"
#include "devbind/src/driver/safe/core/event.h"
#include "devbind/src/driver/safe/core/function.h"
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/driver/safe/core/stream.h"
#include "devbind/src/driver/sys/entry_points.h"
#include "host-interface/host_interface.h"
#include "platform/driver/control_client.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace devbind::driver::safe::test {

using Calls = std::vector<std::string>;

// A module of test kernels, and one kernel in it.
inline const char* kTestKernels = QEV_SAFE_TEST_KERNELS;
inline const char* kKernel = "fill_u32";

// A row name as a test name: letters, digits and underscores.
inline std::string test_name(std::string name) {
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return name;
}

// Names each instance of a table's test after its row.
inline constexpr auto kRowName = [](const auto& info) { return test_name(info.param.name); };

class HandlesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control) << control.error();
        control.reset();
    }

    void TearDown() override {
        control.clear_faults();
        const qev_standin_counts live = control.live();
        EXPECT_EQ(live.streams, 0u) << "streams left";
        EXPECT_EQ(live.events, 0u) << "events left";
        EXPECT_EQ(live.modules, 0u) << "modules left";
        EXPECT_EQ(live.contexts, 0u) << "context retains left";
        EXPECT_EQ(live.allocations, 0u) << "allocations left";
    }

    static CountedRef<CudaContext> new_context(std::size_t ordinal = 0) {
        return CudaContext::new_(ordinal).unwrap();
    }

    // The names of the driver calls since the last clear_trace().
    Calls calls() const { return control.entry_points(); }
    void clear_trace() const { control.trace_clear(); }

    // Leaves the calling thread without a current context, so that the next bind must set it.
    static void unbind_thread() { ASSERT_EQ(sys::loaded::cuCtxSetCurrent(nullptr), 0); }

    // The bytes of a block as the host reads them.
    static const QevCudaContextBlock& host_view(const CountedRef<CudaContext>& context) {
        return *reinterpret_cast<const QevCudaContextBlock*>(context.block());
    }

    // Runs the work `stream` still holds queued, stream-ordered frees included, past the binding
    // so that no sticky error is taken: counts read after it are those of the work done, on a
    // synchronous device and on a deferred one alike.
    static void run_queued(const CudaStream& stream) {
        ASSERT_EQ(sys::loaded::cuStreamSynchronize(stream.driver_stream()), 0);
    }

    // Takes the pending sticky error, as the next checking operation would: 0 when none.
    static std::uint32_t take_sticky(const CudaContext& context) {
        auto checked = context.check_err();
        return checked.is_ok() ? 0 : checked.err()->code();
    }

    standin::ControlClient control;
};

} // namespace devbind::driver::safe::test
