// Programs on the stand-in compiler: the options built from the settings, a successful and a
// failed compilation, the releases, the text forms of CompileError and Ptx's text.
#include "devbind/src/nvrtc/safe/program.h"
#include "devbind/tests/buffers_child_process.h"
#include "devbind/tests/nvrtc_standin.h"
#include "rt/tests/catch_panic.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <string>
#include <unistd.h>

namespace devbind::nvrtc::safe {
namespace {

using Options = std::vector<std::string>;

TEST(CompileSettingsOptions, EachPresentFieldGivesItsOptionInTheFixedOrder) {
    struct Case {
        const char* name;
        CompileSettings settings;
        Options options;
    };
    // A field left unset gives no option, while one set to false or 0 still gives one. The
    // exception is enable_fmad, which adds "--fmad=true" when true and nothing when false. It does
    // not replace fmad: with fmad false and enable_fmad true both options appear, "--fmad=false"
    // first.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"ftz false", {.ftz = false}, {"--ftz=false"}},
        {"fmad false and enable_fmad",
         {.fmad = false, .enable_fmad = true},
         {"--fmad=false", "--fmad=true"}},
        {"enable_fmad false", {.enable_fmad = false}, {}},
        {"maxrregcount 0", {.maxrregcount = 0}, {"--maxrregcount=0"}},
        {"the switches",
         {.ftz = true, .prec_sqrt = false, .prec_div = true, .fmad = true},
         {"--ftz=true", "--prec-sqrt=false", "--prec-div=true", "--fmad=true"}},
        {"everything in order",
         {.ftz = true,
          .maxrregcount = 32,
          .include_paths = {"a", "b"},
          .gpu_architecture = "X",
          .extra_options = {"E"}},
         {"--ftz=true", "--maxrregcount=32", "--include-path=a", "--include-path=b",
          "--gpu-architecture=X", "E"}},
        {"values as they are",
         {.include_paths = {""}, .extra_options = {"-D A B"}},
         {"--include-path=", "-D A B"}},
    };
    for (const Case& each : cases)
        EXPECT_EQ(build_options(each.settings), each.options) << each.name;
}

// The base fixture's TearDown compares the count of live programs with the one taken in SetUp, so
// each test here must have released its programs by the time its body ends.
class ProgramTest : public testing::NvrtcStandin {
protected:
    static Program program(std::string_view source = "//! module kernels.so\n") {
        return Program::create(source, "test.cu").unwrap();
    }
};

TEST_F(ProgramTest, ASuccessfulCompilationGivesTheImageBytesWithTheirNul) {
    Result<Ptx> ptx = program().compile({});
    ASSERT_TRUE(ptx.is_ok()) << ptx.err()->describe();
    // SetUp sets the count to -1, so 0 shows that the compiler was called with no options rather
    // than not called.
    EXPECT_EQ(state().option_count, 0);
    EXPECT_EQ(ptx.ok()->form(), Ptx::Form::image);
    // The explicit length keeps the final NUL, which a plain literal would lose: 10 characters of
    // name, the newline and the NUL make 12. to_src below drops that NUL again.
    EXPECT_EQ(ptx.ok()->bytes(), std::string("kernels.so\n\0", 12));
    EXPECT_EQ(to_src(*ptx.ok()), "kernels.so\n");
    // The program is already gone here while the Ptx is still in use, so the image does not depend
    // on the program that made it.
    EXPECT_EQ(live_programs(), 0);
}

TEST_F(ProgramTest, TheOptionsReachTheCompilerInOrder) {
    const Options expected = {"--ftz=true", "--maxrregcount=32", "--include-path=a",
                              "--gpu-architecture=X", "E"};
    ASSERT_TRUE(program()
                    .compile({.ftz = true,
                              .maxrregcount = 32,
                              .include_paths = {"a"},
                              .gpu_architecture = "X",
                              .extra_options = {"E"}})
                    .is_ok());
    // compiled_options splits the recorded text at newlines, so the count the compiler received is
    // checked on its own as well.
    EXPECT_EQ(state().option_count, 5);
    EXPECT_EQ(compiled_options(), expected);
}

TEST_F(ProgramTest, AFailedCompilationCarriesTheStatusTheOptionsAndTheLogUpToItsNul) {
    // The 20 bytes are 14 of text, a NUL and the 5 of "after". The error keeps only the first 14,
    // although the reported log size covers all of them.
    override_log(std::string_view("line one\n\"two\"\0after", 20));
    Result<Ptx> ptx = program("no module line").compile({.ftz = false, .extra_options = {"-w"}});
    ASSERT_TRUE(ptx.is_err());
    const CompileError& error = *ptx.err();
    EXPECT_EQ(error.kind(), CompileError::Kind::CompileError);
    EXPECT_EQ(error.nvrtc().status(), sys::NVRTC_ERROR_COMPILATION);
    EXPECT_EQ(error.options(), (Options{"--ftz=false", "-w"}));
    EXPECT_EQ(error.log(), "line one\n\"two\"");
    // These are raw strings, so the backslashes are part of the expected text: describe writes the
    // log's newline and quotes as escapes, while log() above returns them unescaped.
    const std::string text = R"(CompileError { nvrtc: NvrtcError(NVRTC_ERROR_COMPILATION), )"
                             R"(options: ["--ftz=false", "-w"], log: "line one\n\"two\"" })";
    EXPECT_EQ(error.describe(), text);
    std::ostringstream display;
    // The text is shorter than 300 characters, so a honoured width would pad it. The '|' directly
    // after it shows that the width is neither applied to the error nor left over for the next
    // output.
    display << std::setw(300) << error << '|';
    EXPECT_EQ(display.str(), text + "|");
    EXPECT_EQ(live_programs(), 0);
}

TEST_F(ProgramTest, TheTextFormEscapesOptionsAndLogsEachInItsOwnWay) {
    // The length of 10 takes in the written NUL and the literal's own terminator; the log is cut
    // at the first of them.
    override_log(std::string_view("it's \xC3\xA9\t\0", 10));
    Result<Ptx> ptx = program("x").compile({.extra_options = {"a\"b\\c\x01\xC3\xA9"}});
    ASSERT_TRUE(ptx.is_err());
    // An option is treated as text and the log as bytes. The same two bytes C3 A9 stay as they are
    // in the option but become \xc3\xa9 in the log, and only the log has its apostrophe escaped.
    EXPECT_EQ(ptx.err()->describe(),
              "CompileError { nvrtc: NvrtcError(NVRTC_ERROR_COMPILATION), options: "
              "[\"a\\\"b\\\\c\\u{1}\xC3\xA9\"], log: \"it\\'s \\xc3\\xa9\\t\" }");
}

TEST(CompileErrorText, EscapesEveryCharacterOfAnOptionThatIsNotPrintable) {
    struct Case {
        const char* option;
        const char* written;
    };
    const Case cases[] = {
        {"\x01\x1F\x7F", "\\u{1}\\u{1f}\\u{7f}"},
        {"\xC2\x85", "\\u{85}"},             // next line, a control
        {"\xC2\xA0", "\\u{a0}"},             // no-break space, a separator
        {"\xC2\xAD", "\\u{ad}"},             // soft hyphen, a format character
        {"\xE2\x80\x8B", "\\u{200b}"},       // zero width space
        {"\xE2\x80\xA8", "\\u{2028}"},       // line separator
        {"\xEF\xBB\xBF", "\\u{feff}"},       // byte order mark
        {"\xEE\x80\x80", "\\u{e000}"},       // private use
        {"\xF4\x8F\xBF\xBF", "\\u{10ffff}"}, // unassigned
        {"\xCD\xB8", "\\u{378}"},            // unassigned
        {"\xFF", "\\xff"},                   // never in UTF-8
        {"a\xE2\x82z", "a\\xe2\\x82z"},      // a character cut short
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"\xC0\xAF", "\\xc0\\xaf"},          // an overlong form
        {" ~\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", " ~\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"\xCC\x81", "\xCC\x81"}, // a combining mark prints
    };
    for (const Case& c : cases) {
        const CompileError error =
            CompileError::compilation(NvrtcError(sys::NVRTC_ERROR_COMPILATION), {c.option}, "");
        EXPECT_EQ(error.describe(),
                  std::string("CompileError { nvrtc: NvrtcError(NVRTC_ERROR_COMPILATION), "
                              "options: [\"") +
                      c.written + "\"], log: \"\" }")
            << c.written;
    }
}

TEST_F(ProgramTest, AFailedFetchOfTheModuleTextIsGetPtxError) {
    // Only the fetch itself fails; compilation has succeeded by then, so the error carries neither
    // options nor a log.
    fail("nvrtcGetPTX", sys::NVRTC_ERROR_INTERNAL_ERROR);
    Result<Ptx> ptx = program().compile({});
    // A null entry with status 0 makes every entry point succeed again.
    fail(nullptr, 0);
    ASSERT_TRUE(ptx.is_err());
    EXPECT_EQ(ptx.err()->kind(), CompileError::Kind::GetPtxError);
    EXPECT_EQ(ptx.err()->describe(), "GetPtxError(NvrtcError(NVRTC_ERROR_INTERNAL_ERROR))");
    EXPECT_EQ(live_programs(), 0);
}

TEST_F(ProgramTest, AFailedCreationIsCreationError) {
    fail("nvrtcCreateProgram", sys::NVRTC_ERROR_OUT_OF_MEMORY);
    Result<Program> created = Program::create("x");
    fail(nullptr, 0);
    ASSERT_TRUE(created.is_err());
    EXPECT_EQ(created.err()->describe(), "CreationError(NvrtcError(NVRTC_ERROR_OUT_OF_MEMORY))");
}

TEST_F(ProgramTest, AnOptionWithANulIsUnrecoverableAndTheProgramIsStillDestroyed) {
    // The program is created outside the lambda and is still in scope at the checks below. A live
    // count of 0 there means compile took it over and released it while unwinding, not that this
    // variable's destructor did.
    Program held = program();
    const auto caught = rt::testing::catch_panic(
        [&] { (void)std::move(held).compile({.include_paths = {std::string("a\0b", 3)}}); });
    ASSERT_TRUE(caught);
    EXPECT_EQ(state().option_count, -1); // the compiler was not called
    EXPECT_EQ(last_entry(), "nvrtcDestroyProgram");
    EXPECT_EQ(live_programs(), 0);
}

TEST_F(ProgramTest, AFailedLogFetchIsUnrecoverable) {
    // The source "x" fails to compile, and the log is then needed for the error. When its size
    // cannot be read, the failure reported is that of the log call, not a CompileError with the
    // compilation's status.
    fail("nvrtcGetProgramLogSize", sys::NVRTC_ERROR_INVALID_PROGRAM);
    const auto caught = rt::testing::catch_panic([] { (void)program("x").compile({}); });
    fail(nullptr, 0);
    ASSERT_TRUE(caught);
    EXPECT_NE(caught->message.find("NvrtcError(NVRTC_ERROR_INVALID_PROGRAM)"), std::string::npos)
        << caught->message;
    EXPECT_EQ(live_programs(), 0);
}

// In a child, as the stand-in keeps the program it could not destroy.
TEST_F(ProgramTest, AFailedDestroyUnwindsToTheCallerWithItsReport) {
    const auto outcome = devbind::testing::run_in_child([&] {
        Program held = program();
        // Set only once the program exists, so the failure is met by the destructor of held at the
        // closing brace. That destructor has to allow exceptions: from a noexcept one the process
        // would terminate instead of ending with kEscapedException.
        fail("nvrtcDestroyProgram", sys::NVRTC_ERROR_INVALID_PROGRAM);
    });
    EXPECT_TRUE(outcome.exited && outcome.status == devbind::testing::kEscapedException)
        << "the failure unwinds out of the release";
    EXPECT_NE(outcome.err.find("called `Result::unwrap()` on an `Err` value: "
                               "NvrtcError(NVRTC_ERROR_INVALID_PROGRAM)\n"),
              std::string::npos)
        << outcome.err;
}

TEST(PtxSource, EveryKindReadsBackAsText) {
    // The 13 bytes hold two NUL-terminated words; the text ends at the first NUL, not at the end
    // of the image.
    EXPECT_EQ(to_src(Ptx::from_image(std::string("first\0second\0", 13))), "first");
    EXPECT_EQ(to_src(Ptx::from_source(".version 8.0")), ".version 8.0");
    // One name per process: the same test may run at once in another build tree.
    const std::string path =
        ::testing::TempDir() + "nvrtc_ptx_source." + std::to_string(::getpid()) + ".ptx";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // to_src reads it.
    std::ofstream(path) << ".entry k\n";
    EXPECT_EQ(to_src(Ptx::from_file(path)), ".entry k\n");
    std::remove(path.c_str());
}

TEST(PtxSource, UnreadableTextIsUnrecoverable) {
    struct Case {
        Ptx ptx;
        const char* message;
    };
    const std::string missing = ::testing::TempDir() + "nvrtc_no_such_file.ptx";
    // These are built outside catch_panic, so from_file must accept a path it cannot read; the
    // failure comes only when to_src reads it. The image fails because FF and FE never occur in
    // UTF-8.
    Case cases[] = {
        {Ptx::from_image(std::string("\xFF\xFE\0", 3)), "Unable to convert bytes to str."},
        {Ptx::from_file(missing), "Unable to read ptx from file."},
        // A directory opens; only reading it fails.
        {Ptx::from_file(::testing::TempDir()), "Unable to read ptx from file."},
    };
    for (Case& each : cases) {
        const auto caught = rt::testing::catch_panic([&] { (void)to_src(each.ptx); });
        ASSERT_TRUE(caught);
        EXPECT_EQ(caught->message, each.message);
    }
}

} // namespace
} // namespace devbind::nvrtc::safe
