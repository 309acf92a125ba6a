#pragma once
// A loaded GPU module, shared by counted reference; kernels are looked up in it by name.
#include "devbind/src/driver/safe/core/context.h"

#include <string_view>

namespace devbind::driver::safe {

class CudaFunction;

class CudaModule {
public:
    // No context check and no bind: a pending sticky error stays for the next check.
    Result<CudaFunction> load_function(std::string_view name) const;

    const CountedRef<CudaContext>& context() const noexcept { return context_; }
    sys::CUmodule driver_module() const noexcept { return driver_module_; }

    CudaModule(const CudaModule&) = delete;
    CudaModule& operator=(const CudaModule&) = delete;
    ~CudaModule();

private:
    friend class CountedRef<CudaModule>;
    friend class CudaContext;
    friend struct CudaModuleLayout;

    CudaModule(CountedRef<CudaContext> context, sys::CUmodule driver_module) noexcept;

    CountedRef<CudaContext> context_;
    sys::CUmodule driver_module_;
};

} // namespace devbind::driver::safe
