#pragma once
// Tests of the cuBLASLt owning objects on the stand-in driver and the stand-in cuBLASLt, with the
// device buffers' fixture: the driver is reset before, and at the end nothing either library
// made may be left alive.
#include "devbind/src/cublaslt/sys/types.h"
#include "devbind/tests/buffers_child_process.h"
#include "devbind/tests/buffers_fixture.h"
#include "devbind/tests/cublaslt/lt_control.h"

namespace devbind::cublaslt::safe {

using driver::safe::CountedRef;
using driver::safe::CudaContext;
using driver::safe::CudaStream;
using driver::safe::test::Calls;
using namespace sys; // the status names

class LtSafeTest : public driver::safe::test::BuffersTest {
protected:
    void SetUp() override {
        BuffersTest::SetUp();
        lt.set_up();
        context = new_context();
    }
    void TearDown() override {
        context.reset();
        lt.tear_down();
        BuffersTest::TearDown();
    }

    static std::uint64_t references(const CountedRef<CudaStream>& stream) {
        return stream.block()->strong.load();
    }

    devbind::testing::LtControl lt;
    CountedRef<CudaContext> context;
};

} // namespace devbind::cublaslt::safe
