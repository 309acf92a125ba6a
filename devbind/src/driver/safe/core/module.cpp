/*
 * Looks up kernels in a loaded module and unloads it when the last reference goes. Each kernel
 * found holds a reference to the module, so the unload cannot happen under a kernel still in use,
 * and the module in turn keeps its context alive for the unload.
 */
#include "devbind/src/driver/safe/core/module.h"

#include "devbind/src/driver/safe/core/function.h"
#include "devbind/src/driver/safe/unwrap.h"
#include "host-interface/host_interface.h"

#include <utility>

namespace devbind::driver::safe {

// The block is checked as well as the object, since references cross the host interface as block
// addresses.
struct CudaModuleLayout {
    using M = CudaModule;
    using H = QevCudaModule;
    static_assert(std::is_standard_layout_v<M>);
    static_assert(sizeof(M) == sizeof(H) && alignof(M) == alignof(H));
    static_assert(offsetof(M, context_) == offsetof(H, context));
    static_assert(offsetof(M, driver_module_) == offsetof(H, driver_module));
    static_assert(sizeof(CountedBlock<M>) == sizeof(QevCudaModuleBlock));
    static_assert(offsetof(CountedBlock<M>, object) == offsetof(QevCudaModuleBlock, object));
};

CudaModule::CudaModule(CountedRef<CudaContext> context, sys::CUmodule driver_module) noexcept
    : context_(std::move(context)), driver_module_(driver_module) {}

Result<CudaFunction> CudaModule::load_function(std::string_view name) const {
    // The driver reads the name as a C string, so "add\0x" would silently find "add"; such a name
    // panics instead of returning an error.
    if (name.find('\0') != std::string_view::npos) {
        panic_unwrap_err();
    }
    auto function = result::module::get_function(driver_module_, std::string(name));
    if (function.is_err()) {
        return rt::Err{*function.err()};
    }
    // share() finds the block from the object's address, so one kernel on a module held once
    // raises its count from 1 to 2.
    return rt::Ok{CudaFunction(CountedRef<CudaModule>::share(*this), *function.ok())};
}

CudaModule::~CudaModule() {
    // 1. the bind, failures stored; 2. the module is unloaded; 3. the context reference is
    // given back.
    context_->bind_for_release();
    if (auto unloaded = result::module::unload(driver_module_); unloaded.is_err()) {
        context_->record_error(*unloaded.err());
    }
    context_.reset();
}

} // namespace devbind::driver::safe
