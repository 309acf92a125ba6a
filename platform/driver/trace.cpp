/*
 * Turns the recorded arguments of one trace entry back into text, taking the entry's run of raw
 * words from the shared argument list and formatting each by its kind.
 */
#include "platform/driver/trace.h"

#include <cinttypes>
#include <cstdio>

namespace standin {

std::string Trace::arguments(std::size_t index) const {
    const TraceEntry& entry = entries_[index];
    std::string text;
    // The longest text is 20 characters, for the smallest signed or largest unsigned 64-bit value,
    // so no case is truncated.
    char word[40];
    for (std::uint32_t i = 0; i < entry.arg_count; ++i) {
        const TraceArg& arg = args_[entry.first_arg + i];
        switch (arg.kind) {
        case TraceArg::Kind::signed_integer:
            std::snprintf(word, sizeof word, "%" PRId64, static_cast<std::int64_t>(arg.bits));
            break;
        case TraceArg::Kind::unsigned_integer:
            std::snprintf(word, sizeof word, "%" PRIu64, arg.bits);
            break;
        case TraceArg::Kind::pointer:
            // The prefix is written by hand because the # flag would print null as "0" instead of
            // "0x0".
            std::snprintf(word, sizeof word, "0x%" PRIx64, arg.bits);
            break;
        case TraceArg::Kind::real: {
            double real = 0;
            std::memcpy(&real, &arg.bits, sizeof real);
            std::snprintf(word, sizeof word, "%g", real);
            break;
        }
        case TraceArg::Kind::record:
            std::snprintf(word, sizeof word, "{...}");
            break;
        }
        if (i)
            text += ", ";
        text += word;
    }
    return text;
}

} // namespace standin
