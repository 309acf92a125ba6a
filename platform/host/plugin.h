#pragma once
// The plug-in as a host sees it: a shared library opened with the platform's loader, its two
// functions and its nine counters found by name.
#include "host-interface/host_interface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qev::host {

struct CounterValue {
    std::string_view name;
    bool is_signed;
    std::uint64_t bits;

    // The value in decimal, signed where the counter is.
    std::string text() const;
};

class Plugin {
public:
    // Nothing, with `error` set, when the file is cut short, cannot be opened or lacks an
    // exported name.
    static std::unique_ptr<Plugin> open(const std::string& path, std::string& error);

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    ~Plugin();

    QevEntryPoint* entry_point() const noexcept { return entry_point_; }
    QevHelp* help() const noexcept { return help_; }

    // The counter's 8 bytes, which the host may also write (the budget). `name` is one of the
    // nine exported counters.
    std::uint64_t& counter(std::string_view name) const;
    std::vector<CounterValue> counters() const;

    // Any other exported symbol, or null.
    void* symbol(const char* name) const noexcept;

private:
    struct Counter {
        std::string_view name;
        bool is_signed;
        std::uint64_t* address;
    };

    Plugin(void* handle, QevEntryPoint* entry_point, QevHelp* help, std::vector<Counter> counters)
        : handle_(handle), entry_point_(entry_point), help_(help), counters_(std::move(counters)) {}

    void* handle_;
    QevEntryPoint* entry_point_;
    QevHelp* help_;
    std::vector<Counter> counters_;
};

} // namespace qev::host
