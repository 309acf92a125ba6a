// Loading the run-time compiler from the loader's own path. With none reachable (the machine's
// own copy refused by the recording loader) every use names "nvrtc" and its 13 candidates and
// tries them again. With the vendor's installed, a
// compiler that has every name of the table compiles a real kernel into module text; one that
// lacks a name fails to load, naming the first missing one.
#include "devbind/src/nvrtc/safe/program.h"
#include "devbind/src/nvrtc/sys/culib.h"
#include "devbind/src/nvrtc/sys/entry_points.h"
#include "devbind/tests/expected_candidates.h"
#include "devbind/tests/loader_calls.h"
#include "rt/tests/catch_panic.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace devbind::nvrtc {
namespace {

using devbind::testing::loader_calls;

// The first candidate the loader would open, or null.
void* first_reachable() {
    for (const std::string& name : devbind::testing::expected_candidates({"nvrtc"}))
        if (void* library = devbind::testing::open_unrecorded(name.c_str()))
            return library;
    return nullptr;
}

// The first name of the table that `library` lacks, or empty.
std::string first_missing_name(void* library) {
    for (const char* name : {
#define DEVBIND_NVRTC_ENTRY(name, result, params, args) #name,
#include "devbind/src/nvrtc/sys/entry_points.def"
         })
        if (dlsym(library, name) == nullptr)
            return name;
    return {};
}

TEST(NvrtcLoading, WithoutACompilerEveryUseNamesTheCandidatesAndTriesAgain) {
    const std::vector<std::string> candidates = devbind::testing::expected_candidates({"nvrtc"});
    devbind::testing::refuse_names(candidates);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        loader_calls().opened_names.clear();
        const auto caught = rt::testing::catch_panic([] {
            int major = 0;
            int minor = 0;
            (void)sys::loaded::nvrtcVersion(&major, &minor);
        });
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->message, devbind::testing::no_library_message("nvrtc", candidates));
        EXPECT_EQ(loader_calls().opened_names, candidates);
    }
}

TEST(NvrtcLoading, TheVendorsCompilerLoadsAndCompilesOrNamesWhatItLacks) {
    void* vendor = first_reachable();
    if (vendor == nullptr)
        GTEST_SKIP() << "no run-time compiler is installed";
    const std::string missing = first_missing_name(vendor);
    if (!missing.empty()) {
        const auto caught = rt::testing::catch_panic([] { (void)sys::loaded::culib(); });
        ASSERT_TRUE(caught);
        EXPECT_NE(caught->message.find("Expected symbol in library"), std::string::npos);
        EXPECT_NE(caught->message.find("undefined symbol: " + missing), std::string::npos)
            << caught->message;
        EXPECT_EQ(sys::loaded::LIB.get(), nullptr);
        GTEST_SKIP() << "the installed compiler lacks " << missing << ", so it cannot compile here";
    }
    safe::Program program =
        safe::Program::create(
            "extern \"C\" __global__ void fill(float* out) { out[threadIdx.x] = 1.0f; }", "fill.cu")
            .unwrap();
    auto ptx = std::move(program).compile({.gpu_architecture = "compute_75"});
    ASSERT_TRUE(ptx.is_ok()) << ptx.err()->describe();
    EXPECT_EQ(ptx.ok()->bytes().back(), '\0');
    EXPECT_NE(safe::to_src(*ptx.ok()).find(".entry fill"), std::string::npos);

    auto broken = safe::Program::create("this is not a kernel", "broken.cu").unwrap().compile({});
    ASSERT_TRUE(broken.is_err());
    EXPECT_EQ(broken.err()->nvrtc().status(), sys::NVRTC_ERROR_COMPILATION);
    EXPECT_NE(broken.err()->log().find("broken.cu"), std::string::npos) << broken.err()->log();
}

} // namespace
} // namespace devbind::nvrtc
