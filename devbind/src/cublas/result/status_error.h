#pragma once
// The error of a cuBLAS-family operation: the status it returned, carried unchanged. A plain
// four-byte value, never made from success. The cuBLAS and the cuBLASLt binding each have
// their own, told apart by their own status enumeration.
#include "devbind/src/cublas/result/status_text.h"
#include "rt/result.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace devbind::cublas::result {

template <class Status>
class StatusError {
public:
    explicit constexpr StatusError(Status status) noexcept : status_(status) {}

    constexpr Status status() const noexcept { return status_; }

    // CublasError(NAME), or in the alternate form the name on a line of its own, indented by
    // four spaces and followed by a comma, and the parenthesis on the next. False only when the
    // sink fails.
    bool write_debug(TextSink& sink, bool alternate = false) const {
        return sink.write(alternate ? "CublasError(\n    " : "CublasError(") &&
               write_status_debug(sink, static_cast<std::uint32_t>(status_)) &&
               sink.write(alternate ? ",\n)" : ")");
    }
    // The display form is the one-line debug form.
    bool write_display(TextSink& sink) const { return write_debug(sink); }
    std::string describe(bool alternate = false) const {
        std::string out;
        StringSink sink(out);
        write_debug(sink, alternate);
        return out;
    }

    friend constexpr bool operator==(StatusError, StatusError) noexcept = default;

    // The display form, whole: the stream's width and fill are not applied.
    friend std::ostream& operator<<(std::ostream& out, const StatusError& error) {
        const std::string text = error.describe();
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.width(0);
        return out;
    }

private:
    Status status_;
};

// Status 0 is success; any other status is carried unchanged.
template <class Status>
rt::Result<void, StatusError<Status>> status_result(Status status) {
    if (status != Status{}) [[unlikely]] {
        return rt::Err(StatusError<Status>(status));
    }
    return rt::Ok();
}

template <class Status, class T>
rt::Result<T, StatusError<Status>> status_result(Status status, T value) {
    if (status != Status{}) [[unlikely]] {
        return rt::Err(StatusError<Status>(status));
    }
    return rt::Ok(std::move(value));
}

} // namespace devbind::cublas::result
