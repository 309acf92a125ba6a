/*
 * Wraps the run-time compiler's program calls, turning each status other than success into an
 * NvrtcError. Every call goes through the table from culib(), which is fetched first. The PTX and
 * the log share one two-step fetch. A created handle is a raw value, so the caller has to pass it
 * to destroy_program.
 */
#include "devbind/src/nvrtc/result/program.h"

#include "devbind/src/nvrtc/sys/culib.h"
#include "rt/panic.h"

#include <cstdint>
#include <limits>

namespace devbind::nvrtc::result {

namespace {

using SizeQuery = sys::nvrtcResult (*)(sys::nvrtcProgram, std::size_t*);
using TextQuery = sys::nvrtcResult (*)(sys::nvrtcProgram, char*);

// Asks for the size, then for exactly that many bytes.
Result<std::vector<char>> fetch(sys::nvrtcProgram program, SizeQuery size_query,
                                TextQuery text_query) {
    std::size_t size = 0;
    if (const sys::nvrtcResult status = size_query(program, &size); status != sys::NVRTC_SUCCESS)
        return rt::Err(NvrtcError(status));
    // A larger size panics here, before the vector constructor could throw on it.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))
        rt::panic("capacity overflow", rt::Location::current());
    // The text query gets no length, so the buffer must already have the full reported size.
    std::vector<char> buffer(size, '\0');
    if (const sys::nvrtcResult status = text_query(program, buffer.data());
        status != sys::NVRTC_SUCCESS)
        return rt::Err(NvrtcError(status));
    // The bytes are returned as reported, including the trailing NUL that NVRTC counts in its
    // sizes.
    return rt::Ok(std::move(buffer));
}

} // namespace

Result<sys::nvrtcProgram> create_program(const char* source, const char* name) {
    sys::nvrtcProgram program = nullptr;
    // No headers are passed: the count is zero, so both header arrays may be null.
    const sys::nvrtcResult status =
        sys::loaded::culib().nvrtcCreateProgram(&program, source, name, 0, nullptr, nullptr);
    if (status != sys::NVRTC_SUCCESS)
        return rt::Err(NvrtcError(status));
    return rt::Ok(program);
}

Result<void> destroy_program(sys::nvrtcProgram program) {
    // The compiler clears the handle it is given by address. Only this copy changes, so the
    // caller's value is stale after success and must not be used again.
    sys::nvrtcProgram copy = program;
    const sys::nvrtcResult status = sys::loaded::culib().nvrtcDestroyProgram(&copy);
    if (status != sys::NVRTC_SUCCESS)
        return rt::Err(NvrtcError(status));
    return rt::Ok();
}

Result<std::vector<char>> get_ptx(sys::nvrtcProgram program) {
    const sys::loaded::Lib& table = sys::loaded::culib();
    return fetch(program, table.nvrtcGetPTXSize, table.nvrtcGetPTX);
}

Result<std::vector<char>> get_program_log(sys::nvrtcProgram program) {
    const sys::loaded::Lib& table = sys::loaded::culib();
    return fetch(program, table.nvrtcGetProgramLogSize, table.nvrtcGetProgramLog);
}

} // namespace devbind::nvrtc::result
