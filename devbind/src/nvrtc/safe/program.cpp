/*
 * Drives one compiler program from source text to module text. create checks the texts and obtains
 * the handle, compile takes the program over, runs the compiler and reads back either the module
 * text or the log, and the destructor releases the handle. Ownership is marked by a non-null
 * handle, which a move leaves null in its source.
 */
#include "devbind/src/nvrtc/safe/program.h"

#include "devbind/src/driver/safe/unwrap.h"
#include "devbind/src/nvrtc/result/program.h"
#include "devbind/src/nvrtc/sys/culib.h"

#include <algorithm>

namespace devbind::nvrtc::safe {

namespace {

// A text bound for the compiler as a C string; a NUL inside is an unrecoverable failure.
std::string c_string(std::string_view text) {
    // The compiler would stop reading at an inner NUL and silently see a shortened text.
    if (text.find('\0') != std::string_view::npos)
        driver::safe::panic_unwrap_err();
    return std::string(text);
}

// The bytes before the first NUL.
std::string up_to_nul(const std::vector<char>& bytes) {
    // Without a NUL the whole buffer is kept; "abc\0" gives "abc".
    return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\0'));
}

} // namespace

Result<Program> Program::create(std::string_view source, std::optional<std::string_view> name) {
    std::optional<std::string> owned_name;
    if (name)
        owned_name = c_string(*name);
    // Built before the compiler call so that the pointers passed come from strings the program
    // owns. If creation fails, the handle is still null and the destructor releases nothing.
    Program program(c_string(source), std::move(owned_name));
    auto created = result::create_program(program.source_.c_str(),
                                          program.name_ ? program.name_->c_str() : nullptr);
    if (const NvrtcError* error = created.err())
        return rt::Err(CompileError::carrying(CompileError::Kind::CreationError, *error));
    program.handle_ = *created.ok();
    return rt::Ok(std::move(program));
}

Result<Ptx> Program::compile(CompileSettings settings) && {
    // Released on every way out, the unrecoverable ones included.
    Program program(std::move(*this));
    std::vector<std::string> options = build_options(std::move(settings));
    sys::nvrtcResult status;
    {
        std::vector<std::string> c_strings;
        c_strings.reserve(options.size());
        for (const std::string& option : options)
            c_strings.push_back(c_string(option));
        // Gathered once c_strings is complete: growing that list could move its strings and leave
        // earlier addresses dangling.
        std::vector<const char*> addresses;
        addresses.reserve(c_strings.size());
        for (const std::string& each : c_strings)
            addresses.push_back(each.c_str());
        status = sys::loaded::culib().nvrtcCompileProgram(
            program.handle_, static_cast<int>(addresses.size()), addresses.data());
    }
    if (status != sys::NVRTC_SUCCESS) {
        // The log must be read while the handle is alive. Failing to read it is unrecoverable here
        // and does not become a GetLogError.
        const std::string log = up_to_nul(result::get_program_log(program.handle_).unwrap());
        return rt::Err(CompileError::compilation(NvrtcError(status), std::move(options), log));
    }
    options.clear();
    auto text = result::get_ptx(program.handle_);
    if (const NvrtcError* error = text.err())
        return rt::Err(CompileError::carrying(CompileError::Kind::GetPtxError, *error));
    // Unlike the log, the text is copied whole, with its terminating NUL.
    return rt::Ok(Ptx::from_image(std::string(text.ok()->begin(), text.ok()->end())));
}

Program::~Program() noexcept(false) {
    // Null after a move or a failed creation, in which case there is nothing to destroy.
    sys::nvrtcProgram handle = std::exchange(handle_, nullptr);
    if (handle == nullptr)
        return;
    sys::nvrtcProgram destroyed = handle;
    const sys::nvrtcResult status = sys::loaded::culib().nvrtcDestroyProgram(&destroyed);
    // Unwrapping an error result raises the failure with the compiler's status in it;
    // noexcept(false) lets it leave the destructor.
    if (status != sys::NVRTC_SUCCESS)
        rt::Result<void, NvrtcError>(rt::Err(NvrtcError(status))).unwrap();
}

} // namespace devbind::nvrtc::safe
