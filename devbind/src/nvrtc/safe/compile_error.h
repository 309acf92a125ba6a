#pragma once
// The failure of a program operation. Compilation produces the record variant, with the
// options passed and the compiler's log; the others carry one compiler status.
#include "devbind/src/nvrtc/result/nvrtc_error.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace devbind::nvrtc::safe {

using result::NvrtcError;

class CompileError {
public:
    enum class Kind { CreationError, CompileError, GetLogError, GetPtxError, DestroyError };

    static CompileError carrying(Kind kind, NvrtcError nvrtc) {
        return CompileError(kind, nvrtc, {}, {});
    }
    static CompileError compilation(NvrtcError nvrtc, std::vector<std::string> options,
                                    std::string log) {
        return CompileError(Kind::CompileError, nvrtc, std::move(options), std::move(log));
    }

    Kind kind() const noexcept { return kind_; }
    NvrtcError nvrtc() const noexcept { return nvrtc_; }
    // Of the record variant only: every option passed, in order, and the log up to its NUL.
    const std::vector<std::string>& options() const noexcept { return options_; }
    const std::string& log() const noexcept { return log_; }

    // GetPtxError(NvrtcError(...)), or for the record variant
    // CompileError { nvrtc: NvrtcError(...), options: ["..", ..], log: ".." }.
    std::string describe() const;

private:
    CompileError(Kind kind, NvrtcError nvrtc, std::vector<std::string> options, std::string log)
        : kind_(kind), nvrtc_(nvrtc), options_(std::move(options)), log_(std::move(log)) {}

    Kind kind_;
    NvrtcError nvrtc_;
    std::vector<std::string> options_;
    std::string log_;
};

// The display form is the debug form; the stream's width and fill are ignored.
std::ostream& operator<<(std::ostream& out, const CompileError& error);

} // namespace devbind::nvrtc::safe
