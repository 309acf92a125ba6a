/*
 * Loads a plug-in and resolves its functions and counters once, so that later calls go straight
 * through stored pointers. A Plugin exists only when every name was found, and it owns the library
 * handle; the pointers and counter references it gives out are valid only while it lives.
 */
#include "platform/host/plugin.h"

#include "platform/host/plugin_file.h"

#include <cstdlib>
#include <dlfcn.h>
#include <type_traits>

namespace qev::host {

std::string CounterValue::text() const {
    // The same 64 bits read either way: all ones print as -1 for a signed counter and as
    // 18446744073709551615 for an unsigned one.
    return is_signed ? std::to_string(static_cast<std::int64_t>(bits)) : std::to_string(bits);
}

std::unique_ptr<Plugin> Plugin::open(const std::string& path, std::string& error) {
    error = problem_with_plugin_file(path);
    if (!error.empty())
        return nullptr;
    // RTLD_NOW makes unresolved functions fail here, with a message, instead of at their first
    // call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = dlerror();
        return nullptr;
    }
    const auto find = [&](const char* name) -> void* {
        void* address = dlsym(handle, name);
        // The search goes on after a miss, but the error names the first missing symbol.
        if (address == nullptr && error.empty())
            error = path + " does not export " + name;
        return address;
    };
    auto* entry_point = reinterpret_cast<QevEntryPoint*>(find("entry_point"));
    auto* help = reinterpret_cast<QevHelp*>(find("help"));
    std::vector<Counter> counters;
#define QEV_FIND_COUNTER(type, name)                                                               \
    counters.push_back({#name, std::is_signed_v<type>, static_cast<std::uint64_t*>(find(#name))});
    QEV_FOR_EACH_COUNTER(QEV_FIND_COUNTER)
#undef QEV_FIND_COUNTER
    if (!error.empty()) {
        // No Plugin owns the handle yet, so it has to be closed by hand.
        dlclose(handle);
        return nullptr;
    }
    return std::unique_ptr<Plugin>(new Plugin(handle, entry_point, help, std::move(counters)));
}

Plugin::~Plugin() {
    dlclose(handle_);
}

std::uint64_t& Plugin::counter(std::string_view name) const {
    for (const Counter& counter : counters_) {
        if (counter.name == name)
            return *counter.address;
    }
    std::abort(); // not one of the nine: a mistake in the host itself
}

std::vector<CounterValue> Plugin::counters() const {
    std::vector<CounterValue> values;
    for (const Counter& counter : counters_)
        values.push_back({counter.name, counter.is_signed, *counter.address});
    return values;
}

void* Plugin::symbol(const char* name) const noexcept {
    return dlsym(handle_, name);
}

} // namespace qev::host
