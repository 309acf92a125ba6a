#include "devbind/src/nvrtc/safe/compile_error.h"

#include "devbind/src/text_sink.h"

#include <cstdio>
#include <ostream>

namespace devbind::nvrtc::safe {

namespace {

// An option in double quotes: quote, backslash, tab, carriage return and line feed as backslash
// escapes, other control characters as \u{hex}; everything else as it is.
void append_quoted_option(std::string& out, std::string_view option) {
    out += '"';
    for (const char ch : option) {
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
                char escaped[16];
                std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(ch));
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

const char* kind_name(CompileError::Kind kind) {
    switch (kind) {
    case CompileError::Kind::CreationError:
        return "CreationError";
    case CompileError::Kind::CompileError:
        return "CompileError";
    case CompileError::Kind::GetLogError:
        return "GetLogError";
    case CompileError::Kind::GetPtxError:
        return "GetPtxError";
    case CompileError::Kind::DestroyError:
        return "DestroyError";
    }
    return "";
}

} // namespace

std::string CompileError::describe() const {
    if (kind_ != Kind::CompileError)
        return std::string(kind_name(kind_)) + "(" + nvrtc_.describe() + ")";
    std::string out = "CompileError { nvrtc: " + nvrtc_.describe() + ", options: [";
    for (std::size_t i = 0; i < options_.size(); ++i) {
        if (i != 0)
            out += ", ";
        append_quoted_option(out, options_[i]);
    }
    out += "], log: ";
    StringSink sink(out);
    write_quoted_debug(sink, log_);
    out += " }";
    return out;
}

std::ostream& operator<<(std::ostream& out, const CompileError& error) {
    const std::string text = error.describe();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.width(0);
    return out;
}

} // namespace devbind::nvrtc::safe
