#pragma once
// The failure of a CUDA runtime operation: the runtime's status, carried unchanged. A plain
// four-byte value, never made from success.
#include "devbind/src/runtime/sys/types.h"
#include "devbind/src/text_sink.h"
#include "rt/result.h"

#include <iosfwd>
#include <string>
#include <utility>

namespace devbind::runtime::result {

class RuntimeError {
public:
    explicit constexpr RuntimeError(sys::cudaError status) noexcept : status_(status) {}

    constexpr sys::cudaError status() const noexcept { return status_; }

    // The runtime's own name and description of the status, as it hands them out (loading the
    // runtime first when nothing has).
    const char* error_name() const;
    const char* error_string() const;

    // RuntimeError(cudaErrorName, "description"), the description quoted and escaped; in the
    // alternate form each field on its own line, indented by four spaces. One runtime call.
    bool write_debug(TextSink& sink, bool alternate = false) const;
    // The display form is the single-line debug form.
    bool write_display(TextSink& sink) const { return write_debug(sink); }
    std::string describe(bool alternate = false) const;

    friend constexpr bool operator==(RuntimeError, RuntimeError) noexcept = default;

private:
    sys::cudaError status_;
};

static_assert(sizeof(RuntimeError) == 4);

// The display form; the stream's width and fill are ignored.
std::ostream& operator<<(std::ostream& out, const RuntimeError& error);

template <class T>
using Result = rt::Result<T, RuntimeError>;

inline Result<void> to_result(sys::cudaError status) {
    if (status != sys::cudaSuccess) [[unlikely]]
        return rt::Err(RuntimeError(status));
    return rt::Ok();
}

template <class T>
Result<T> to_result(sys::cudaError status, T value) {
    if (status != sys::cudaSuccess) [[unlikely]]
        return rt::Err(RuntimeError(status));
    return rt::Ok(std::move(value));
}

} // namespace devbind::runtime::result
