#pragma once
// The state behind the control API, shared by the entry points of one stand-in library.
#include "platform/libs/cublas/control.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

namespace standin_blas {

template <class T>
std::uint64_t widen(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::uintptr_t>(value);
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<std::uint64_t>(static_cast<std::underlying_type_t<T>>(value));
    } else {
        static_assert(std::is_integral_v<T>, "every argument is a pointer, enumerator or integer");
        return static_cast<std::uint64_t>(value);
    }
}

// Starts the trace entry of a call; returns an injected status when one is due.
std::optional<std::uint32_t> begin_call(const char* entry_point, const std::uint64_t* arguments,
                                        std::uint32_t count);
// Completes the latest trace entry.
void end_call(std::uint32_t result, std::uint64_t value = 0);

template <class... Arguments>
std::optional<std::uint32_t> begin(const char* entry_point, Arguments... arguments) {
    const std::uint64_t widened[] = {widen(arguments)..., 0};
    return begin_call(entry_point, widened, sizeof...(Arguments));
}

// A made object counted as live, and its end; false when it is not (or no longer) live.
void add_live(const void* object);
bool remove_live(const void* object);
bool is_live(const void* object);

// Starts the trace entry of one call, written `Call{"name"}(arguments...)` so that an entry
// point's argument list can follow the name as it stands.
struct Call {
    const char* entry_point;
    template <class... Arguments>
    std::optional<std::uint32_t> operator()(Arguments... arguments) const {
        return begin(entry_point, arguments...);
    }
};

inline constexpr std::uint32_t kNotSupported = 15;

// What an entry point without behaviour gives back: the injected status or "not supported",
// and for entry points that return no status, nothing of meaning.
template <class Result>
Result unsupported(std::optional<std::uint32_t> injected) {
    if constexpr (std::is_enum_v<Result>) {
        const std::uint32_t status = injected.value_or(kNotSupported);
        end_call(status);
        return static_cast<Result>(status);
    } else {
        end_call(0);
        if constexpr (std::is_pointer_v<Result>) {
            return "";
        } else if constexpr (!std::is_void_v<Result>) {
            return Result{};
        }
    }
}

// The status an entry point with behaviour gives back, entered in the trace.
inline std::uint32_t done(std::uint32_t status, std::uint64_t value = 0) {
    end_call(status, value);
    return status;
}

struct Heuristic {
    int count;
    std::uint32_t state;
};
Heuristic heuristic();

// The first `size` bytes at `value`, at most 8.
inline std::uint64_t read_value(const void* value, std::size_t size) {
    std::uint64_t bytes = 0;
    if (value != nullptr) {
        std::memcpy(&bytes, value, size < sizeof bytes ? size : sizeof bytes);
    }
    return bytes;
}

} // namespace standin_blas
