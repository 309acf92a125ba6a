#pragma once
// A value or the error that took its place. Unwrapping an error is an unrecoverable failure
// whose report names the error, so every error type says what went wrong in `describe()`.
#include "rt/panic.h"

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace rt {

template <class T>
struct Ok {
    explicit Ok(T v) : value(std::move(v)) {}
    T value;
};
template <>
struct Ok<void> {};
Ok()->Ok<void>;
template <class T>
Ok(T) -> Ok<T>;

template <class E>
struct Err {
    explicit Err(E e) : error(std::move(e)) {}
    E error;
};
template <class E>
Err(E) -> Err<E>;

template <class E>
concept Describable = requires(const E& error) {
    { error.describe() } -> std::convertible_to<std::string>;
};

[[noreturn]] void panic_unwrap_err(std::string_view description, Location where);
[[noreturn]] void panic_unwrap_none(Location where);
[[noreturn]] void panic_unwrap_err_on_ok(Location where);

template <class T, Describable E>
class [[nodiscard]] Result {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    // Not std::constructible_from: it also asks for a destructor that cannot throw, and the
    // owners of GPU library handles let a failed destroy unwind.
    template <class U>
    requires std::is_constructible_v<Value, U> Result(Ok<U> ok)
        : state_(std::in_place_index<0>, std::move(ok.value)) {}
    Result(Ok<void>) requires std::is_void_v<T> : state_(std::in_place_index<0>) {}
    template <class F>
    requires std::constructible_from<E, F> Result(Err<F> err)
        : state_(std::in_place_index<1>, std::move(err.error)) {}

    bool is_ok() const noexcept { return state_.index() == 0; }
    bool is_err() const noexcept { return state_.index() == 1; }

    // The value or the error, or null when the other one is held.
    Value* ok() noexcept { return std::get_if<0>(&state_); }
    const Value* ok() const noexcept { return std::get_if<0>(&state_); }
    E* err() noexcept { return std::get_if<1>(&state_); }
    const E* err() const noexcept { return std::get_if<1>(&state_); }

    T unwrap(Location where = Location::current()) && {
        if (const E* error = err())
            panic_unwrap_err(error->describe(), where);
        if constexpr (!std::is_void_v<T>)
            return std::move(*ok());
    }

    E unwrap_err(Location where = Location::current()) && {
        if (is_ok())
            panic_unwrap_err_on_ok(where);
        return std::move(*err());
    }

private:
    std::variant<Value, E> state_;
};

template <class T>
T unwrap(std::optional<T>&& value, Location where = Location::current()) {
    if (!value)
        panic_unwrap_none(where);
    return std::move(*value);
}

} // namespace rt
