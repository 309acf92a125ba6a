#pragma once
// The record of every entry-point call: its name, its arguments and its result. Arguments are
// kept as raw words and written out only when a test reads them, so tracing costs a launch
// little.
#include "platform/driver/driver_types.h"
#include "platform/driver/raw_value.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace standin {

struct TraceArg {
    enum class Kind : std::uint8_t { signed_integer, unsigned_integer, pointer, real, record };
    Kind kind = Kind::record;
    std::uint64_t bits = 0;
};

template <class T>
TraceArg trace_arg(const T& value) {
    using Kind = TraceArg::Kind;
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return {Kind::pointer, reinterpret_cast<std::uint64_t>(value)};
    } else if constexpr (std::is_enum_v<T>) {
        return trace_arg(raw_value(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        double real = value;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &real, sizeof bits);
        return {Kind::real, bits};
    } else if constexpr (std::is_signed_v<T>) {
        return {Kind::signed_integer, static_cast<std::uint64_t>(static_cast<std::int64_t>(value))};
    } else if constexpr (std::is_integral_v<T>) {
        return {Kind::unsigned_integer, static_cast<std::uint64_t>(value)};
    } else {
        return {Kind::record, 0}; // a record passed by value
    }
}

struct TraceEntry {
    const char* entry_point = "";
    CUresult result = CUDA_SUCCESS;
    bool injected = false;
    std::uint32_t first_arg = 0;
    std::uint32_t arg_count = 0;
    std::string detail;
    // A kernel launch's argument values, one after the other at their own sizes.
    std::vector<unsigned char> launch_arguments;
};

class Trace {
public:
    static constexpr std::size_t kDefaultCapacity = 1u << 18;

    template <class... Args>
    void record(const char* entry_point, CUresult result, bool injected, std::string detail,
                std::vector<unsigned char> launch_arguments, const Args&... args) {
        if (!enabled_)
            return;
        if (entries_.size() >= capacity_) {
            ++dropped_;
            return;
        }
        TraceEntry entry{entry_point,
                         result,
                         injected,
                         static_cast<std::uint32_t>(args_.size()),
                         sizeof...(Args),
                         std::move(detail),
                         std::move(launch_arguments)};
        (args_.push_back(trace_arg(args)), ...);
        entries_.push_back(std::move(entry));
    }

    std::size_t size() const { return entries_.size(); }
    const TraceEntry& at(std::size_t index) const { return entries_[index]; }
    // The arguments of entry `index` written out: decimal integers, pointers in hex ("0x0"
    // for null), reals, and "{...}" for a record passed by value, separated by ", ".
    std::string arguments(std::size_t index) const;

    void clear() {
        entries_.clear();
        args_.clear();
        dropped_ = 0;
    }
    void set_enabled(bool enabled) { enabled_ = enabled; }
    void set_capacity(std::size_t capacity) { capacity_ = capacity; }
    std::uint64_t dropped() const { return dropped_; }

private:
    std::vector<TraceEntry> entries_;
    std::vector<TraceArg> args_;
    bool enabled_ = true;
    std::size_t capacity_ = kDefaultCapacity;
    std::uint64_t dropped_ = 0;
};

} // namespace standin
