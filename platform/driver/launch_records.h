#pragma once
// What a routine did on the stand-in driver, read from the driver's trace: the kernels it looked
// up, the buffers it made and every launch with its shape and argument bytes, so that a test can
// hold them against a table written from the host's side of each launch.
//
// Buffers are named by the order in which the routine makes them: a buffer is made by the first
// fill or copy into it (a zero fill, an upload, a device copy). A launch's arguments are shown in
// the kinds that the table's row expects (a 32-bit scalar as unsigned, signed or a float's bit
// pattern, a device address as the name of the buffer made last at it), so a launch and its row
// show alike exactly when their bytes are alike.
#include "platform/driver/control_client.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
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

    // Names the buffers made in the trace, in order, after `known`, which were made before it
    // began. Makes beyond the names are called "unnamed buffer <k>".
    void name_buffers(const std::vector<std::string>& made_in_order,
                      std::vector<NamedBuffer> known = {}) {
        known_ = std::move(known);
        made_.clear();
        for (const TracedCall& call : trace_) {
            if (!makes_buffer(call.entry_point))
                continue;
            const std::vector<std::string> args = fields(call.arguments);
            const std::size_t k = made_.size();
            made_.push_back({k < made_in_order.size() ? made_in_order[k]
                                                      : "unnamed buffer " + std::to_string(k),
                             std::stoull(args.at(0)), std::stoull(args.at(2))});
        }
    }

    // The buffers made in the trace, with the names given to name_buffers.
    const std::vector<NamedBuffer>& made() const { return made_; }

    // The bytes of the buffer named `name` (the last one made under it).
    std::uint64_t bytes_of(const std::string& name) const {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            if (it->name == name)
                return it->bytes;
        return 0;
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
