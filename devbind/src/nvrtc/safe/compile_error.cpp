/*
 * Renders a compile failure as readable text. describe chooses between two shapes by kind, quoting
 * each option with the local escaper and handing the log to the shared quoted-debug writer. The
 * stream operator prints that same string, so both forms agree.
 */
#include "devbind/src/nvrtc/safe/compile_error.h"

#include "devbind/src/printable.h"
#include "devbind/src/text_sink.h"
#include "devbind/src/utf8_lossy.h"

#include <cstdio>
#include <ostream>

namespace devbind::nvrtc::safe {

namespace {

void append_escaped(std::string& out, const char* format, unsigned value) {
    char escaped[16];
    std::snprintf(escaped, sizeof escaped, format, value);
    out += escaped;
}

// An option in double quotes: quote, backslash, tab, carriage return and line feed as backslash
// escapes, every other character that is not printable as \u{hex}, and each byte that is not
// part of a well-formed UTF-8 character as \xNN; everything else as it is.
void append_quoted_option(std::string& out, std::string_view option) {
    out += '"';
    for (std::size_t at = 0; at < option.size();) {
        const Utf8Sequence sequence = scan_utf8(option, at);
        const std::string_view bytes = option.substr(at, sequence.length);
        // The loop header has no increment; the scanned length moves it on, for whole and broken
        // sequences alike.
        at += sequence.length;
        if (!sequence.whole) {
            // The cast to unsigned char keeps a byte such as 0xff from being sign-extended, which
            // would print \xffffffff instead of \xff.
            for (const char byte : bytes)
                append_escaped(out, "\\x%02x", static_cast<unsigned char>(byte));
            continue;
        }
        const char32_t code_point = decode_utf8(bytes);
        switch (code_point) {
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
            if (is_printable(code_point))
                out += bytes;
            else
                append_escaped(out, "\\u{%x}", static_cast<unsigned>(code_point));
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
    // Reached just for a value outside the enumerators; without a default, the compiler can warn
    // about a kind added later.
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
    // An unformatted write applies no padding but also leaves the width set, so it is cleared by
    // hand; otherwise an earlier setw would pad the next item printed.
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.width(0);
    return out;
}

} // namespace devbind::nvrtc::safe
