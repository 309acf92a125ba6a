// The vendor's run-time compiler, reached through the test shim that stands first on the
// loader's path and supplies the two names the installed release dropped: a kernel compiled to
// module text with every setting, and the full CompileError of a bad option and of a source
// error. Skips where the toolkit is not installed, or is not of this tree's target.
#include "devbind/src/nvrtc/safe/program.h"
#include "devbind/src/nvrtc/sys/culib.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace devbind::nvrtc::safe {
namespace {

class VendorCompiler : public ::testing::Test {
protected:
    void SetUp() override {
        if (dlopen(DEVBIND_VENDOR_NVRTC, RTLD_LAZY) == nullptr)
            GTEST_SKIP() << "the vendor's run-time compiler is not installed for this target ("
                         << dlerror() << ")";
        (void)sys::loaded::culib();
        ASSERT_NE(dlopen("libqevnvrtcshim.so", RTLD_LAZY | RTLD_NOLOAD), nullptr)
            << "the binding loaded another compiler than the shim";
    }

    // A header in a directory of this process's own, for the include-path setting.
    static void SetUpTestSuite() {
        char path[] = "/tmp/qev-nvrtc-vendor-XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        include_directory = path;
        std::ofstream(include_directory / "scale.cuh")
            << "__device__ inline float scale(float x) { return x * SCALE + 1.0f; }\n";
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(include_directory); }

    static inline std::filesystem::path include_directory;
};

TEST_F(VendorCompiler, CompilesAKernelWithEverySetting) {
    auto program = Program::create("#include \"scale.cuh\"\n"
                                   "extern \"C\" __global__ void scale_all(float* v) {\n"
                                   "    v[threadIdx.x] = scale(v[threadIdx.x]) / v[0];\n"
                                   "}\n",
                                   "scale.cu");
    ASSERT_TRUE(program.is_ok()) << program.err()->describe();
    auto ptx = std::move(*program.ok())
                   .compile({.ftz = true,
                             .prec_sqrt = false,
                             .prec_div = false,
                             .fmad = true,
                             .enable_fmad = true,
                             .maxrregcount = 32,
                             .include_paths = {include_directory.string()},
                             .gpu_architecture = "compute_75",
                             .extra_options = {"-DSCALE=2.0f"}});
    ASSERT_TRUE(ptx.is_ok()) << ptx.err()->describe();
    EXPECT_EQ(ptx.ok()->form(), driver::safe::Ptx::Form::image);
    EXPECT_EQ(ptx.ok()->bytes().back(), '\0');
    const std::string text = to_src(*ptx.ok());
    // The architecture, the kernel's own name, the fused and flushed multiply-add, the fast
    // division, and the constants that the macro and the included header put in. The register
    // limit is for the assembler that turns this text into machine code, so it leaves no trace.
    for (const char* expected : {".target sm_75", ".entry scale_all(", "fma.rn.ftz.f32",
                                 "div.full.ftz.f32", "0f40000000", "0f3F800000"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
}

TEST_F(VendorCompiler, ABadOptionIsACompileErrorWithTheOptionsAndTheLog) {
    auto failed =
        Program::create("extern \"C\" __global__ void k() {}", "k.cu")
            .unwrap()
            .compile({.gpu_architecture = "compute_75", .extra_options = {"--no-such-option"}});
    ASSERT_TRUE(failed.is_err());
    const CompileError& error = *failed.err();
    EXPECT_EQ(error.kind(), CompileError::Kind::CompileError);
    EXPECT_EQ(error.nvrtc().status(), sys::NVRTC_ERROR_INVALID_OPTION);
    EXPECT_EQ(error.options(),
              (std::vector<std::string>{"--gpu-architecture=compute_75", "--no-such-option"}));
    EXPECT_NE(error.log().find("--no-such-option"), std::string::npos) << error.log();
    const std::string prefix = "CompileError { nvrtc: NvrtcError(NVRTC_ERROR_INVALID_OPTION), "
                               "options: [\"--gpu-architecture=compute_75\", "
                               "\"--no-such-option\"], log: \"";
    EXPECT_EQ(error.describe().rfind(prefix, 0), 0u) << error.describe();
    EXPECT_NE(error.describe().find("no-such-option", prefix.size()), std::string::npos);
}

TEST_F(VendorCompiler, ASourceErrorIsACompileErrorWithTheCompilersLog) {
    auto failed =
        Program::create("extern \"C\" __global__ void k() { undeclared = 1; }\n", "broken.cu")
            .unwrap()
            .compile({.ftz = false, .gpu_architecture = "compute_75"});
    ASSERT_TRUE(failed.is_err());
    const CompileError& error = *failed.err();
    EXPECT_EQ(error.kind(), CompileError::Kind::CompileError);
    EXPECT_EQ(error.nvrtc().status(), sys::NVRTC_ERROR_COMPILATION);
    EXPECT_EQ(error.options(),
              (std::vector<std::string>{"--ftz=false", "--gpu-architecture=compute_75"}));
    EXPECT_NE(error.log().find("broken.cu(1): error"), std::string::npos) << error.log();
    EXPECT_NE(error.log().find("undeclared"), std::string::npos) << error.log();
    EXPECT_EQ(error.log().find('\0'), std::string::npos) << "the log ends before its NUL";
    EXPECT_EQ(error.describe().rfind("CompileError { nvrtc: NvrtcError(NVRTC_ERROR_COMPILATION), "
                                     "options: [\"--ftz=false\", "
                                     "\"--gpu-architecture=compute_75\"], log: \"broken.cu(1): ",
                                     0),
              0u)
        << error.describe();
}

} // namespace
} // namespace devbind::nvrtc::safe
