// Every entry point of the list answers, is traced, and survives null and zero arguments;
// those without behaviour answer "not supported".
#include "platform/driver/tests/driver_fixture.h"

#include <set>
#include <string>
#include <tuple>

namespace standin::test {
namespace {

template <class... Params>
CUresult call_with_zeros(CUresult (*entry)(Params...)) {
    return std::apply(entry, std::tuple<std::remove_cv_t<Params>...>{});
}

// Calls every entry point with all-zero arguments; gives the names that answered 801.
std::set<std::string> call_everything(const DriverApi& api) {
    std::set<std::string> unsupported;
#define DEVBIND_DRIVER_ENTRY(name, result, params, args)                                           \
    if (call_with_zeros(api.name) == CUDA_ERROR_NOT_SUPPORTED)                                     \
        unsupported.insert(#name);
#include "devbind/src/driver/sys/entry_points.def"
    return unsupported;
}

class EntryPointsTest : public DriverTest {};

TEST_F(EntryPointsTest, EveryEntryPointAnswersAndIsTraced) {
    control.trace_clear();
    const std::set<std::string> unsupported = call_everything(api);
    const std::vector<TracedCall> calls = control.trace();
    ASSERT_EQ(calls.size(), 437u);
    for (const TracedCall& call : calls) {
        EXPECT_EQ(call.result == CUDA_ERROR_NOT_SUPPORTED, unsupported.count(call.entry_point) == 1)
            << call.entry_point;
    }
    for (const char* name : {"cuArrayCreate_v2", "cuGraphAddKernelNode_v2", "cuTexRefCreate",
                             "cuMemHostRegister_v2", "cuCtxCreate_v4"})
        EXPECT_EQ(unsupported.count(name), 1u) << name;
    for (const char* name : {"cuInit", "cuMemAlloc_v2", "cuLaunchKernel", "cuStreamCreate",
                             "cuEventRecord", "cuModuleLoadData", "cuGetErrorString"})
        EXPECT_EQ(unsupported.count(name), 0u) << name;
    // Zero arguments include cuDevicePrimaryCtxRelease_v2(0): the context is gone.
    context = nullptr;
    control.reset();
}

TEST(EntryPointsBeforeInit, SurviveZeroArguments) {
    ControlClient control;
    ASSERT_TRUE(control) << control.error();
    DriverApi api;
    ASSERT_EQ(api.load(control.library()), "");
    control.reset();
    call_everything(api);
    EXPECT_EQ(control.trace().size(), 437u);
    control.reset();
}

} // namespace
} // namespace standin::test
