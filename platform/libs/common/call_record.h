#pragma once
// What a stand-in GPU library shows a test of the last call it answered, and how a test makes
// a call fail. Each stand-in keeps one record in its state and answers every entry point
// through `answer`.
#include <cstdint>
#include <cstring>
#include <type_traits>

extern "C" struct QevStandinCallRecord {
    char last_entry[64];         // the entry point of the last call
    std::uint64_t arguments[9];  // its arguments, each widened to 64 bits (records: 0)
    std::uint32_t calls;         // calls answered since the library was loaded
    std::uint32_t forced_status; // when not 0, the status that failing calls answer
    char failing_entry[64];      // the entry point that fails; every one when empty
};

namespace standin {

template <class Argument>
std::uint64_t widen(const Argument& argument) {
    if constexpr (std::is_pointer_v<Argument> || std::is_integral_v<Argument> ||
                  std::is_enum_v<Argument>) {
        return (std::uint64_t)(argument);
    } else if constexpr (std::is_floating_point_v<Argument>) {
        return static_cast<std::uint64_t>(argument);
    } else {
        return 0;
    }
}

// Records the call, then answers the forced status when this call is to fail, else what
// `behaviour` does.
template <class Behaviour, class... Arguments>
auto answer(QevStandinCallRecord& record, const char* entry, Behaviour behaviour,
            const Arguments&... arguments) -> decltype(behaviour()) {
    std::strncpy(record.last_entry, entry, sizeof record.last_entry - 1);
    std::memset(record.arguments, 0, sizeof record.arguments);
    const std::uint64_t widened[] = {0, widen(arguments)...};
    std::memcpy(record.arguments, widened + 1, sizeof(std::uint64_t) * sizeof...(Arguments));
    ++record.calls;
    const bool this_one_fails =
        record.failing_entry[0] == '\0' || std::strcmp(record.failing_entry, entry) == 0;
    if (record.forced_status != 0 && this_one_fails)
        return static_cast<decltype(behaviour())>(record.forced_status);
    return behaviour();
}

} // namespace standin
