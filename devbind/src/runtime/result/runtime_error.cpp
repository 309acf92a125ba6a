/*
 * Turns a runtime status into text. write_debug is the core: it joins the name, from the
 * compiled-in list, with the description, from the loaded runtime; describe collects that in a
 * string, which the stream operator prints.
 */
#include "devbind/src/runtime/result/runtime_error.h"

#include "devbind/src/runtime/sys/culib.h"

#include <charconv>
#include <ostream>
#include <string_view>

namespace devbind::runtime::result {

namespace {

// The published name, or the number for a value the runtime does not publish.
bool write_status(TextSink& sink, sys::cudaError status) {
    if (const char* name = sys::status_name(status))
        return sink.write(name);
    // Sixteen characters hold any 32-bit value, since 4294967295 has ten digits. to_chars adds no
    // terminator, so the length comes from its end pointer.
    char number[16];
    const auto written =
        std::to_chars(number, number + sizeof number, static_cast<unsigned int>(status));
    return sink.write(std::string_view(number, static_cast<std::size_t>(written.ptr - number)));
}

} // namespace

const char* RuntimeError::error_name() const {
    return sys::loaded::culib().cudaGetErrorName(status_);
}

const char* RuntimeError::error_string() const {
    return sys::loaded::culib().cudaGetErrorString(status_);
}

bool RuntimeError::write_debug(TextSink& sink, bool alternate) const {
    const char* text = error_string();
    // A null description becomes an empty one, because a string_view must not be built from a null
    // pointer.
    const std::string_view description = text == nullptr ? std::string_view() : text;
    const std::string_view open = alternate ? "RuntimeError(\n    " : "RuntimeError(";
    const std::string_view between = alternate ? ",\n    " : ", ";
    const std::string_view close = alternate ? ",\n)" : ")";
    // The chain stops at the first write that returns false, leaving the earlier pieces in the
    // sink.
    return sink.write(open) && write_status(sink, status_) && sink.write(between) &&
           write_quoted_debug(sink, description) && sink.write(close);
}

std::string RuntimeError::describe(bool alternate) const {
    std::string out;
    StringSink sink(out);
    write_debug(sink, alternate);
    return out;
}

std::ostream& operator<<(std::ostream& out, const RuntimeError& error) {
    // Written unpadded; the width is used up as a formatted write would use it.
    const std::string text = error.describe();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.width(0);
    return out;
}

} // namespace devbind::runtime::result
