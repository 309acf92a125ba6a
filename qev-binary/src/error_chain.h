#pragma once
// The failure value of the frame, the challenge and the solver: a message with an optional
// chain of causes. It crosses the host interface as one pointer to a record whose first word is
// its table of operations, so a chain is released through its own table whichever side made
// it, and a chain made by the host (a callable's failure) is held like one made here.
#include "host-interface/host_interface.h"

#include <string>
#include <string_view>
#include <vector>

namespace qev {

class ErrorChain {
public:
    // A chain of one message.
    static ErrorChain message(std::string text);
    // A chain whose outermost message is `context`, caused by everything in `cause`.
    static ErrorChain wrap(std::string context, ErrorChain cause);

    // Holds a record that its holder hands over; `record` is not null.
    static ErrorChain from_raw(QevErrorChain* record) noexcept { return ErrorChain(record); }
    // Hands the record over; this chain is empty afterwards.
    QevErrorChain* into_raw() && noexcept;

    ErrorChain(ErrorChain&& other) noexcept;
    ErrorChain& operator=(ErrorChain&& other) noexcept;
    ErrorChain(const ErrorChain&) = delete;
    ErrorChain& operator=(const ErrorChain&) = delete;
    ~ErrorChain();

    // The messages, outermost first, then each cause in turn.
    std::vector<std::string_view> messages() const;
    // Every message, outermost first, joined by ": ".
    std::string describe() const;

private:
    explicit ErrorChain(QevErrorChain* record) noexcept : record_(record) {}

    QevErrorChain* record_;
};

} // namespace qev
