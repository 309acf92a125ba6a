#pragma once
// What a routine did on the stand-in driver, read from the driver's trace: the kernels it looked
// up, the buffers it made with their lengths and every launch with its shape and argument bytes,
// so that a test can hold them against tables written from the host's side of each buffer and
// launch.
//
// Buffers are named by the order in which the routine makes them: a buffer is made by the first
// fill or copy into it (a zero fill, an upload, a device copy), which covers the whole buffer, so
// its bytes are the buffer's length. A made buffer is shown as a count of the element type that
// the buffer table's row expects, and a launch's arguments in the kinds that the launch table's
// row expects (a 32-bit scalar as unsigned, signed or a float's bit pattern, a device address as
// the name of the buffer made last at it), so that a buffer or launch and its row show alike
// exactly when their bytes are alike.
#include "platform/driver/control_client.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace standin {

struct ExpectedArgument {
    enum class Kind { u32, i32, f32, buffer };
    Kind kind = Kind::u32;
    std::uint32_t bits = 0;
    std::string buffer;

    std::uint32_t size() const { return kind == Kind::buffer ? 8 : 4; }
};

inline ExpectedArgument u32(std::uint32_t value) {
    return {ExpectedArgument::Kind::u32, value, {}};
}
inline ExpectedArgument i32(std::int32_t value) {
    return {ExpectedArgument::Kind::i32, static_cast<std::uint32_t>(value), {}};
}
inline ExpectedArgument f32_bits(std::uint32_t bits) {
    return {ExpectedArgument::Kind::f32, bits, {}};
}
inline ExpectedArgument buffer(std::string name) {
    return {ExpectedArgument::Kind::buffer, 0, std::move(name)};
}

using Dims = std::array<std::uint32_t, 3>;

struct ExpectedLaunch {
    std::string kernel;
    Dims grid;
    Dims block;
    std::uint32_t shared_bytes = 0;
    std::vector<ExpectedArgument> arguments;
};

// A buffer as the table expects it made: its name and its length as a count of one element type.
struct ExpectedBuffer {
    std::string name;
    std::string_view element;
    std::uint32_t element_bytes = 1;
    std::uint64_t elements = 0;
};

template <class T>
constexpr std::string_view element_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "i32";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<T, float>)
        return "f32";
    else {
        static_assert(std::is_same_v<T, std::uint64_t>, "an element type of the buffer tables");
        return "u64";
    }
}

// The row of a buffer of `elements` values of type T.
template <class T>
ExpectedBuffer made(std::string name, std::uint64_t elements) {
    return {std::move(name), element_name<T>(), sizeof(T), elements};
}

struct NamedBuffer {
    std::string name;
    std::uint64_t address = 0;
    std::uint64_t bytes = 0;
};

class LaunchRecords {
public:
    explicit LaunchRecords(std::vector<TracedCall> trace) : trace_(std::move(trace)) {}

    // The names of the functions looked up, in order.
    std::vector<std::string> lookups() const { return details_of("cuModuleGetFunction"); }

    // The kernels launched, in order.
    std::vector<std::string> launched_kernels() const { return details_of("cuLaunchKernel"); }

    // Names the buffers made in the trace, in order, by the rows of `made_in_order`, after
    // `known`, which were made before it began. Makes beyond the rows are called
    // "unnamed buffer <k>".
    void name_buffers(const std::vector<ExpectedBuffer>& made_in_order,
                      std::vector<NamedBuffer> known = {}) {
        known_ = std::move(known);
        made_.clear();
        for (const TracedCall& call : trace_) {
            if (!makes_buffer(call.entry_point))
                continue;
            const std::vector<std::string> args = fields(call.arguments);
            const std::size_t k = made_.size();
            made_.push_back({k < made_in_order.size() ? made_in_order[k].name
                                                      : "unnamed buffer " + std::to_string(k),
                             std::stoull(args.at(0)), std::stoull(args.at(2))});
        }
    }

    // The buffers named by name_buffers, one a line, each shown in the element type of the row
    // of `expected` at its position (a buffer past the rows, or one whose bytes are no whole
    // number of those elements, shows its bytes). One text rather than a list of lines, so that
    // a failed comparison shows the lines that differ, however long the table.
    std::string buffers_as(const std::vector<ExpectedBuffer>& expected) const {
        std::ostringstream shown;
        for (std::size_t k = 0; k < made_.size(); ++k) {
            const NamedBuffer& buffer = made_[k];
            if (k < expected.size() && buffer.bytes % expected[k].element_bytes == 0)
                shown << line(buffer.name, buffer.bytes / expected[k].element_bytes,
                              expected[k].element, buffer.bytes);
            else
                shown << buffer.name << ": " << buffer.bytes << " bytes\n";
        }
        return shown.str();
    }

    // The rows of `expected`, shown as buffers_as shows buffers.
    static std::string show(const std::vector<ExpectedBuffer>& expected) {
        std::ostringstream shown;
        for (const ExpectedBuffer& buffer : expected)
            shown << line(buffer.name, buffer.elements, buffer.element,
                          buffer.elements * buffer.element_bytes);
        return shown.str();
    }

    // Every launch in the trace, each shown in the kinds of the row of `expected` at its
    // position (a launch past the rows shows its bytes in hex).
    std::vector<std::string> launches_as(const std::vector<ExpectedLaunch>& expected) const {
        std::vector<std::string> shown;
        std::map<std::uint64_t, std::string> names;
        for (const NamedBuffer& buffer : known_)
            names[buffer.address] = buffer.name;
        std::size_t made = 0;
        for (const TracedCall& call : trace_) {
            if (makes_buffer(call.entry_point) && made < made_.size()) {
                names[made_[made].address] = made_[made].name;
                ++made;
            }
            if (call.entry_point != "cuLaunchKernel")
                continue;
            const std::vector<std::string> args = fields(call.arguments);
            const Dims grid = {dim(args, 1), dim(args, 2), dim(args, 3)};
            const Dims block = {dim(args, 4), dim(args, 5), dim(args, 6)};
            const std::size_t row = shown.size();
            const std::vector<ExpectedArgument>* kinds =
                row < expected.size() ? &expected[row].arguments : nullptr;
            shown.push_back(describe(call.detail, grid, block, dim(args, 7),
                                     values_in(call.launch_arguments, kinds, names)));
        }
        return shown;
    }

    // The rows of `expected`, shown as launches_as shows launches.
    static std::vector<std::string> show(const std::vector<ExpectedLaunch>& expected) {
        std::vector<std::string> shown;
        for (const ExpectedLaunch& launch : expected) {
            std::vector<std::string> values;
            for (const ExpectedArgument& argument : launch.arguments)
                values.push_back(argument.kind == ExpectedArgument::Kind::buffer
                                     ? argument.buffer
                                     : scalar(argument.kind, argument.bits));
            shown.push_back(
                describe(launch.kernel, launch.grid, launch.block, launch.shared_bytes, values));
        }
        return shown;
    }

private:
    std::vector<std::string> details_of(const std::string& entry_point) const {
        std::vector<std::string> details;
        for (const TracedCall& call : trace_)
            if (call.entry_point == entry_point)
                details.push_back(call.detail);
        return details;
    }

    static bool makes_buffer(const std::string& entry) {
        return entry == "cuMemsetD8Async" || entry == "cuMemcpyHtoDAsync_v2" ||
               entry == "cuMemcpyDtoDAsync_v2";
    }

    static std::vector<std::string> fields(const std::string& text) {
        std::vector<std::string> out;
        std::stringstream in(text);
        for (std::string field; std::getline(in, field, ',');)
            out.push_back(field.substr(field.find_first_not_of(' ')));
        return out;
    }

    static std::uint32_t dim(const std::vector<std::string>& args, std::size_t i) {
        return static_cast<std::uint32_t>(std::stoul(args.at(i)));
    }

    static std::string scalar(ExpectedArgument::Kind kind, std::uint32_t bits) {
        switch (kind) {
        case ExpectedArgument::Kind::i32:
            return "i32 " + std::to_string(static_cast<std::int32_t>(bits));
        case ExpectedArgument::Kind::f32: {
            std::ostringstream hex;
            hex << "f32 0x" << std::hex << std::uppercase << bits;
            return hex.str();
        }
        default:
            return "u32 " + std::to_string(bits);
        }
    }

    static std::vector<std::string> values_in(const std::vector<unsigned char>& bytes,
                                              const std::vector<ExpectedArgument>* kinds,
                                              const std::map<std::uint64_t, std::string>& names) {
        std::vector<std::string> values;
        std::size_t at = 0;
        for (std::size_t i = 0; kinds && i < kinds->size() && at < bytes.size(); ++i) {
            const ExpectedArgument& kind = (*kinds)[i];
            if (bytes.size() - at < kind.size())
                break;
            if (kind.kind == ExpectedArgument::Kind::buffer) {
                std::uint64_t address = 0;
                std::memcpy(&address, bytes.data() + at, 8);
                const auto found = names.find(address);
                values.push_back(found != names.end() ? found->second
                                                      : "address " + std::to_string(address));
            } else {
                std::uint32_t bits = 0;
                std::memcpy(&bits, bytes.data() + at, 4);
                values.push_back(scalar(kind.kind, bits));
            }
            at += kind.size();
        }
        if (at < bytes.size()) {
            std::ostringstream rest;
            rest << "bytes";
            for (; at < bytes.size(); ++at)
                rest << ' ' << std::hex << static_cast<unsigned>(bytes[at]);
            values.push_back(rest.str());
        }
        return values;
    }

    static std::string line(const std::string& name, std::uint64_t elements,
                            std::string_view element, std::uint64_t bytes) {
        std::ostringstream out;
        out << name << ": " << elements << ' ' << element << " (" << bytes << " bytes)\n";
        return out.str();
    }

    static std::string describe(const std::string& kernel, const Dims& grid, const Dims& block,
                                std::uint32_t shared_bytes,
                                const std::vector<std::string>& values) {
        std::ostringstream out;
        out << kernel << " grid " << grid[0] << ',' << grid[1] << ',' << grid[2] << " block "
            << block[0] << ',' << block[1] << ',' << block[2] << " shared " << shared_bytes << " (";
        for (std::size_t i = 0; i < values.size(); ++i)
            out << (i ? ", " : "") << values[i];
        out << ')';
        return out.str();
    }

    std::vector<TracedCall> trace_;
    std::vector<NamedBuffer> known_;
    std::vector<NamedBuffer> made_;
};

} // namespace standin
