/*
 * Turns driver codes into names, descriptions and printable text. error_name and error_string ask
 * the driver and pass a lookup failure back, while write_debug takes the name from the built-in
 * table and substitutes fixed text when the description lookup fails. describe and the stream
 * operator feed the same debug form to different sinks. The binding's own code gets its
 * description from a constant, without a driver call.
 */
#include "devbind/src/driver/result/driver_error.h"

#include "devbind/src/driver/result/error_names.h"
#include "devbind/src/driver/sys/culib.h"

#include <charconv>
#include <ostream>
#include <string_view>

namespace devbind::driver::result {

namespace {

constexpr const char* out_of_fuel_name = "QEV_ERROR_OUT_OF_FUEL";
constexpr const char* out_of_fuel_text = "ran out of fuel";
constexpr std::string_view no_description = "<Failure when calling cuGetErrorString()>";

using Lookup = sys::CUresult (*)(sys::CUresult, const char**);

rt::Result<const char*, DriverError> look_up(Lookup lookup, sys::CUresult code) {
    const char* text = nullptr;
    const sys::CUresult looked_up = lookup(code, &text);
    // The error carries the code of the lookup itself, not the one asked about.
    if (looked_up != sys::CUDA_SUCCESS)
        return rt::Err(DriverError(looked_up));
    return rt::Ok(text);
}

std::string_view description(sys::CUresult code) {
    if (code == QEV_ERROR_OUT_OF_FUEL)
        return out_of_fuel_text;
    const char* text = nullptr;
    if (sys::loaded::culib().cuGetErrorString(code, &text) != sys::CUDA_SUCCESS || text == nullptr)
        return no_description;
    return text;
}

// Adapts a stream to the sink interface; it keeps a reference, so the stream must outlive it.
class StreamSink final : public TextSink {
public:
    explicit StreamSink(std::ostream& out) noexcept : out_(out) {}
    bool write(std::string_view text) override {
        out_.write(text.data(), static_cast<std::streamsize>(text.size()));
        return static_cast<bool>(out_);
    }

private:
    std::ostream& out_;
};

} // namespace

rt::Result<const char*, DriverError> error_name(DriverError error) {
    if (error.code() == QEV_ERROR_OUT_OF_FUEL)
        return rt::Ok(out_of_fuel_name);
    return look_up(sys::loaded::culib().cuGetErrorName, error.code());
}

rt::Result<const char*, DriverError> error_string(DriverError error) {
    if (error.code() == QEV_ERROR_OUT_OF_FUEL)
        return rt::Ok(out_of_fuel_text);
    return look_up(sys::loaded::culib().cuGetErrorString, error.code());
}

bool DriverError::write_debug(TextSink& sink) const {
    const std::string_view text = description(code_);
    // A code outside the name table is written as its number.
    char number[16];
    std::string_view name;
    if (const std::optional<std::string_view> known = result_code_name(code_)) {
        name = *known;
    } else {
        // A 32-bit value has at most 10 digits (4294967295), so 16 bytes suffice; name points into
        // number, which is why number is declared outside this branch.
        const auto written =
            std::to_chars(number, number + sizeof number, static_cast<std::uint32_t>(code_));
        name = std::string_view(number, static_cast<std::size_t>(written.ptr - number));
    }
    // The chain stops at the first failed write, so a partial form may remain in the sink.
    return sink.write("DriverError(") && sink.write(name) && sink.write(", ") &&
           write_quoted_debug(sink, text) && sink.write(")");
}

std::string DriverError::describe() const {
    std::string out;
    StringSink sink(out);
    write_debug(sink);
    return out;
}

std::ostream& operator<<(std::ostream& out, const DriverError& error) {
    StreamSink sink(out);
    error.write_display(sink);
    // The sink writes unformatted, which leaves the width set; clearing it keeps the next item
    // unpadded.
    out.width(0);
    return out;
}

} // namespace devbind::driver::result
