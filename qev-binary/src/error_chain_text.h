#pragma once
// The messages of an ErrorChain record, outermost first, read through its own table: how either
// side of the interface shows a chain, whichever side made it.
#include "host-interface/host_interface.h"

#include <string>
#include <string_view>
#include <vector>

namespace qev {

inline std::vector<std::string_view> error_chain_messages(const QevErrorChain* error) {
    std::vector<std::string_view> messages;
    for (; error != nullptr; error = error->table->cause(error)) {
        const QevText text = error->table->message(error);
        messages.emplace_back(reinterpret_cast<const char*>(text.data), text.length);
    }
    return messages;
}

// Every message, outermost first, joined by ": ".
inline std::string describe_error_chain(const QevErrorChain* error) {
    std::string text;
    bool first = true;
    for (const std::string_view message : error_chain_messages(error)) {
        if (!first)
            text += ": ";
        text += message;
        first = false;
    }
    return text;
}

} // namespace qev
