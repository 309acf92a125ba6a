#pragma once
// One program of the run-time compiler, owned by its holder. Compiling uses it up: the program
// is released whatever the outcome.
#include "devbind/src/driver/safe/core/ptx.h"
#include "devbind/src/nvrtc/safe/compile_error.h"
#include "devbind/src/nvrtc/safe/compile_settings.h"

#include <optional>
#include <string>
#include <string_view>

namespace devbind::nvrtc::safe {

using driver::safe::Ptx;

template <class T>
using Result = rt::Result<T, CompileError>;

class Program {
public:
    // A program of `source`, named `name` when given; a failure is a CreationError. A text
    // holding a NUL byte is an unrecoverable failure.
    static Result<Program> create(std::string_view source,
                                  std::optional<std::string_view> name = std::nullopt);

    // The module text as the compiler made it (image bytes with its NUL), or the compiler's
    // status, options and log. An option holding a NUL byte is an unrecoverable failure, raised
    // before the compiler is called.
    Result<Ptx> compile(CompileSettings settings) &&;

    Program(Program&& other) noexcept
        : source_(std::move(other.source_)), name_(std::move(other.name_)),
          handle_(std::exchange(other.handle_, nullptr)) {}
    Program& operator=(Program&&) = delete;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // Destroys the handle; a failure to destroy it is an unrecoverable failure, which unwinds
    // out of the release.
    ~Program() noexcept(false);

private:
    Program(std::string source, std::optional<std::string> name) noexcept
        : source_(std::move(source)), name_(std::move(name)) {}

    // Declared before the handle: released after it.
    std::string source_;
    std::optional<std::string> name_;
    sys::nvrtcProgram handle_ = nullptr;
};

// The module text of any kind of Ptx: an image up to its first NUL, which must be UTF-8
// ("Unable to convert bytes to str."); a source as it is; a file read whole, which must open
// and be UTF-8 ("Unable to read ptx from file.").
std::string to_src(const Ptx& ptx);

} // namespace devbind::nvrtc::safe
