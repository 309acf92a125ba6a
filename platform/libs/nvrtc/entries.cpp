// The entry points the stand-in compiler answers with real behaviour. A source compiles when
// one of its lines is "//! module <path>": the module text is then that path, which the
// stand-in driver loads as a module file. Any other source fails to compile, and the log says
// why.
#include "devbind/src/nvrtc/sys/types.h"
#include "platform/libs/nvrtc/state.h"

#include <cstring>
#include <sstream>
#include <string>

// The stand-in's program behind the binding's opaque handle type.
struct devbind::nvrtc::sys::_nvrtcProgram {
    // Owned copies of the caller's text, so src and name need not outlive nvrtcCreateProgram.
    std::string source;
    std::string name;
    std::string module_text; // with its NUL, once compiled
    std::string log;         // with its NUL
};

using namespace devbind::nvrtc::sys;

namespace {

// Ties every recorded entry point to the one call record in the library's state. The behaviour
// takes no arguments itself; they are passed beside it for the record.
template <class Behaviour, class... Arguments>
nvrtcResult answer(const char* entry, Behaviour behaviour, const Arguments&... arguments) {
    return standin::answer(qev_standin_nvrtc_state()->call, entry, behaviour, arguments...);
}

constexpr std::string_view module_line = "//! module ";

// Copies `text` out whole; the size query reports the same length.
nvrtcResult copy_out(const std::string& text, char* out) {
    // The stored text carries its own NUL, so size() bytes include the terminator. Before a
    // successful compilation the module text is empty and `out` is left untouched.
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
    return NVRTC_SUCCESS;
}

// Both log entry points read through here, so an override changes size and content together.
// Overridden bytes are taken as they are, with no NUL added, which lets a test present an
// unterminated log.
std::string log_of(const _nvrtcProgram& program) {
    const QevStandinNvrtcState& state = *qev_standin_nvrtc_state();
    if (state.log_overridden != 0)
        return std::string(state.log, state.log_size);
    return program.log;
}

} // namespace

extern "C" {

QevStandinNvrtcState* qev_standin_nvrtc_state() {
    // Starts zeroed, so both overrides are off until a test sets them.
    static QevStandinNvrtcState state{};
    return &state;
}

nvrtcResult nvrtcVersion(int* major, int* minor) {
    return answer(
        "nvrtcVersion", [=] { return *major = 12, *minor = 6, NVRTC_SUCCESS; }, major, minor);
}

// Headers are recorded but never consulted; a null name becomes "default_program", which then
// opens the error log.
nvrtcResult nvrtcCreateProgram(nvrtcProgram* prog, const char* src, const char* name,
                               int numHeaders, const char* const* headers,
                               const char* const* includeNames) {
    return answer(
        "nvrtcCreateProgram",
        [=] {
            *prog = new _nvrtcProgram{src, name != nullptr ? name : "default_program", {}, {}};
            ++qev_standin_nvrtc_state()->live_programs;
            return NVRTC_SUCCESS;
        },
        prog, src, name, numHeaders, headers, includeNames);
}

// Frees the program and nulls the caller's handle; live_programs is back at zero once each
// creation has been paired with a destruction.
nvrtcResult nvrtcDestroyProgram(nvrtcProgram* prog) {
    return answer(
        "nvrtcDestroyProgram",
        [=] {
            delete *prog;
            *prog = nullptr;
            --qev_standin_nvrtc_state()->live_programs;
            return NVRTC_SUCCESS;
        },
        prog);
}

nvrtcResult nvrtcCompileProgram(nvrtcProgram prog, int numOptions, const char* const* options) {
    QevStandinNvrtcState& state = *qev_standin_nvrtc_state();
    std::string listed;
    for (int i = 0; i < numOptions; ++i)
        (listed += options[i]) += '\n';
    // Keeps at most 511 bytes, leaving the last byte at its initial zero. strncpy zero-fills the
    // rest, so a shorter list leaves no trace of an earlier one.
    std::strncpy(state.options, listed.c_str(), sizeof state.options - 1);
    state.option_count = numOptions;
    return answer(
        "nvrtcCompileProgram",
        [=] {
            std::istringstream lines(prog->source);
            for (std::string line; std::getline(lines, line);) {
                // Matches only at column 0, and the first matching line wins.
                if (line.rfind(module_line, 0) == 0) {
                    // "//! module a.bin" yields "a.bin", a line feed and a NUL, 7 bytes. The NUL
                    // is appended as a char because a "\0" literal would append nothing.
                    prog->module_text = line.substr(module_line.size()) + '\n' + '\0';
                    // A successful log is a lone NUL, so its reported size is 1, not 0.
                    prog->log = std::string(1, '\0');
                    return NVRTC_SUCCESS;
                }
            }
            prog->log = prog->name + "(1): error: no \"//! module\" line\n" + '\0';
            return NVRTC_ERROR_COMPILATION;
        },
        prog, numOptions, options);
}

nvrtcResult nvrtcGetPTXSize(nvrtcProgram prog, std::size_t* ptxSizeRet) {
    return answer(
        "nvrtcGetPTXSize",
        [=] {
            // The override alters only the reported size; nvrtcGetPTX still copies the whole
            // module text.
            const QevStandinNvrtcState& state = *qev_standin_nvrtc_state();
            *ptxSizeRet = state.ptx_size_overridden ? state.ptx_size : prog->module_text.size();
            return NVRTC_SUCCESS;
        },
        prog, ptxSizeRet);
}

nvrtcResult nvrtcGetPTX(nvrtcProgram prog, char* ptx) {
    return answer(
        "nvrtcGetPTX", [=] { return copy_out(prog->module_text, ptx); }, prog, ptx);
}

nvrtcResult nvrtcGetProgramLogSize(nvrtcProgram prog, std::size_t* logSizeRet) {
    return answer(
        "nvrtcGetProgramLogSize", [=] { return *logSizeRet = log_of(*prog).size(), NVRTC_SUCCESS; },
        prog, logSizeRet);
}

nvrtcResult nvrtcGetProgramLog(nvrtcProgram prog, char* log) {
    return answer(
        "nvrtcGetProgramLog", [=] { return copy_out(log_of(*prog), log); }, prog, log);
}

// Bypasses answer(), so asking for a name leaves the call record as it was. The result is never
// null.
const char* nvrtcGetErrorString(nvrtcResult result) {
    const char* name = status_name(result);
    return name != nullptr ? name : "NVRTC_ERROR unknown";
}

} // extern "C"
