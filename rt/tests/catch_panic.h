#pragma once
// Runs a piece of code that should raise an unrecoverable failure and keeps what it left: the
// payload's message and the report that went to standard error.
#include "rt/panic.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

namespace rt::testing {

struct CaughtPanic {
    std::string message;
    std::string report;
};

// Nothing when `code` returned normally.
template <class Code>
std::optional<CaughtPanic> catch_panic(Code&& code) {
    ::testing::internal::CaptureStderr();
    std::optional<std::string> message;
    try {
        std::forward<Code>(code)();
    } catch (const Panic& panic) {
        message = panic.message();
    }
    std::string report = ::testing::internal::GetCapturedStderr();
    if (!message)
        return std::nullopt;
    return CaughtPanic{*message, std::move(report)};
}

// The report that `rt::panic` writes for `message` raised at `file`:`line`:`column`.
inline std::string report_text(const std::string& file, unsigned line, unsigned column,
                               const std::string& message) {
    return "thread '<unnamed>' panicked at " + file + ":" + std::to_string(line) + ":" +
           std::to_string(column) + ":\n" + message + "\n";
}

} // namespace rt::testing
