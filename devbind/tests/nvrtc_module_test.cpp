// Module text from the stand-in compiler is what the driver layer loads: compiled, loaded on
// the stand-in driver, and a kernel found in it.
#include "devbind/src/driver/safe/core/context.h"
#include "devbind/src/driver/safe/core/function.h"
#include "devbind/src/driver/safe/core/module.h"
#include "devbind/src/nvrtc/safe/program.h"
#include "devbind/tests/nvrtc_standin.h"

#include <gtest/gtest.h>

namespace devbind::nvrtc::safe {
namespace {

class CompiledModule : public testing::NvrtcStandin {};

TEST_F(CompiledModule, TheDriverLoadsWhatTheCompilerMade) {
    const std::string source = std::string("//! module ") + QEV_SAFE_TEST_KERNELS + "\n";
    Ptx ptx = Program::create(source, "kernels.cu").unwrap().compile({}).unwrap();
    auto context = driver::safe::CudaContext::new_(0).unwrap();
    auto module = context->load_module(std::move(ptx));
    ASSERT_TRUE(module.is_ok()) << module.err()->describe();
    EXPECT_TRUE((*module.ok())->load_function("fill_u32").is_ok());
}

} // namespace
} // namespace devbind::nvrtc::safe
