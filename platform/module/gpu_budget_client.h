#pragma once
// A test's handle on the module's GPU budget. It opens the module file that the driver loads,
// so it sets and reads the very state that finalize_kernel charges; holding the file open also
// keeps that state alive while the driver loads and unloads the module.
#include "platform/module/gpu_budget.h"

#include <cstdint>
#include <dlfcn.h>
#include <string>

namespace qev::module {

class GpuBudgetClient {
public:
    explicit GpuBudgetClient(const char* module_file) {
        library_ = dlopen(module_file, RTLD_NOW);
        if (library_ == nullptr) {
            error_ = dlerror();
            return;
        }
        if (!(bind(set_, "qev_module_set_gpu_budget") &&
              bind(remaining_, "qev_module_gpu_budget_remaining") &&
              bind(checks_, "qev_module_gpu_checks") &&
              bind(last_fuel_, "qev_module_last_gpu_fuel"))) {
            dlclose(library_);
            library_ = nullptr;
        }
    }
    GpuBudgetClient(const GpuBudgetClient&) = delete;
    GpuBudgetClient& operator=(const GpuBudgetClient&) = delete;
    ~GpuBudgetClient() {
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }

    explicit operator bool() const { return library_ != nullptr; }
    const std::string& error() const { return error_; }

    void set(std::uint64_t fuel) const { set_(fuel); }
    std::uint64_t remaining() const { return remaining_(); }
    std::uint64_t checks() const { return checks_(); }
    std::uint64_t last_fuel() const { return last_fuel_(); }

private:
    template <class F>
    bool bind(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(library_, name));
        if (slot == nullptr) {
            error_ = std::string("the module lacks ") + name;
        }
        return slot != nullptr;
    }

    void* library_ = nullptr;
    std::string error_;
    decltype(&qev_module_set_gpu_budget) set_ = nullptr;
    decltype(&qev_module_gpu_budget_remaining) remaining_ = nullptr;
    decltype(&qev_module_gpu_checks) checks_ = nullptr;
    decltype(&qev_module_last_gpu_fuel) last_fuel_ = nullptr;
};

} // namespace qev::module
