// Modules of CPU kernels, kernel lookup and kernel attributes.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"
#include "platform/driver/raw_value.h"

#include <cstring>

using standin::Call;
using standin::entry;

namespace {

// A module image is a NUL-terminated text naming the module's file.
constexpr std::size_t kMaxImageText = 4096;

// Shared by cuModuleLoad and cuModuleLoadData. The current context is resolved before the file is
// opened, so a missing context is reported ahead of a bad path. *module is written only after
// every step has succeeded.
CUresult load(Call& call, CUmodule* module, const std::string& path) {
    standin::Context* context = nullptr;
    if (const CUresult r = call.state.current_context(&context))
        return r;
    // Set before the open, so the call's detail already names the path if the open fails.
    call.detail = path;
    void* library = nullptr;
    if (const CUresult r = standin::open_kernel_module(path, &library))
        return r;
    // The module keeps its context because unloading drains that context and cuFuncSetAttribute
    // finds the device through it, whichever context is current by then.
    auto opened = std::make_unique<standin::Module>();
    opened->context = context;
    opened->library = library;
    opened->path = path;
    *module = standin::as_handle<CUmodule>(call.state.modules.add(std::move(opened)));
    return CUDA_SUCCESS;
}

// An uninitialised driver is reported ahead of an unknown handle. The registry keeps ownership of
// the function, so the pointer holds only until the module is unloaded.
CUresult find_function(Call& call, CUfunction handle, standin::Function** function) {
    if (!call.state.initialized)
        return CUDA_ERROR_NOT_INITIALIZED;
    *function = call.state.functions.find(handle);
    return *function ? CUDA_SUCCESS : CUDA_ERROR_INVALID_HANDLE;
}

} // namespace

namespace standin {
// An unknown handle gives an empty name rather than a failure, the form that FaultInjection::hit
// expects from its kernel_name callback.
std::string kernel_name_of(const State& state, std::uintptr_t function) {
    const Function* found = state.functions.find(function);
    return found ? found->descriptor->name : "";
}
} // namespace standin

extern "C" CUresult cuModuleLoad(CUmodule* module, const char* fname) {
    return entry(
        __func__,
        [&](Call& call) {
            // These arguments are tested before load looks at the driver's state, so the choice is
            // made here: without initialisation, that error outranks the null argument.
            if (!module || !fname)
                return call.state.initialized ? CUDA_ERROR_INVALID_VALUE
                                              : CUDA_ERROR_NOT_INITIALIZED;
            return load(call, module, fname);
        },
        module, fname);
}

extern "C" CUresult cuModuleLoadData(CUmodule* module, const void* image) {
    return entry(
        __func__,
        [&](Call& call) {
            if (!module || !image)
                return call.state.initialized ? CUDA_ERROR_INVALID_VALUE
                                              : CUDA_ERROR_NOT_INITIALIZED;
            const char* text = static_cast<const char*>(image);
            // strnlen reads at most 4096 bytes, which bounds the scan of an image that holds no
            // NUL. A text of 4095 characters still passes; one of 4096 or more is refused.
            const std::size_t length = strnlen(text, kMaxImageText);
            if (length == kMaxImageText) {
                call.detail = "the image is no text naming a module file";
                return CUDA_ERROR_INVALID_IMAGE;
            }
            std::string path(text, length);
            // Only trailing newlines and spaces go: "k.so \n" becomes "k.so", while a tab, a
            // carriage return or a leading space stays part of the path. An image of nothing but
            // blanks reaches load as an empty path.
            while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
                path.pop_back();
            const CUresult r = load(call, module, path);
            // The caller handed over an image and no file name, so a missing file is reported as a
            // bad image. Other codes pass through unchanged.
            return r == CUDA_ERROR_FILE_NOT_FOUND ? CUDA_ERROR_INVALID_IMAGE : r;
        },
        module, image);
}

extern "C" CUresult cuModuleUnload(CUmodule hmod) {
    return entry(
        __func__,
        [&](Call& call) {
            if (!call.state.initialized)
                return CUDA_ERROR_NOT_INITIALIZED;
            standin::Module* module = call.state.modules.find(hmod);
            if (!module)
                return CUDA_ERROR_INVALID_HANDLE;
            // Kernels already queued keep running from the library until they are done.
            call.state.drain_context(*module->context);
            // The functions must go before the module, because the map of their handles lives in
            // it. Removing them also keeps a rule that other entry points build on: a registered
            // function has a registered module. A CUfunction kept by the caller is an invalid
            // handle from here on.
            for (const auto& [name, function] : module->functions)
                call.state.functions.take(function);
            // The pointer that take returns is dropped at once, which destroys the module, so
            // `module` must not be used after this line.
            call.state.modules.take(module->handle);
            return CUDA_SUCCESS;
        },
        hmod);
}

extern "C" CUresult cuModuleGetFunction(CUfunction* hfunc, CUmodule hmod, const char* name) {
    return entry(
        __func__,
        [&](Call& call) {
            if (!call.state.initialized)
                return CUDA_ERROR_NOT_INITIALIZED;
            standin::Module* module = call.state.modules.find(hmod);
            if (!module)
                return CUDA_ERROR_INVALID_HANDLE;
            // Tested after the module handle: an unknown module together with a null name gives
            // CUDA_ERROR_INVALID_HANDLE.
            if (!hfunc || !name)
                return CUDA_ERROR_INVALID_VALUE;
            call.detail = name;
            // One handle per kernel and module, as the real driver gives.
            if (const auto it = module->functions.find(name); it != module->functions.end()) {
                *hfunc = standin::as_handle<CUfunction>(it->second);
                return CUDA_SUCCESS;
            }
            // Reached only when the name has no handle yet. A failed lookup is not remembered, so
            // asking again for a missing kernel searches the library again.
            const qev_kernel_descriptor* descriptor = standin::find_kernel(module->library, name);
            if (!descriptor)
                return CUDA_ERROR_NOT_FOUND;
            auto function = std::make_unique<standin::Function>();
            // Holds the module's handle, not its address; users resolve it through the module
            // registry.
            function->module = module->handle;
            function->descriptor = descriptor;
            const std::uintptr_t handle = call.state.functions.add(std::move(function));
            // This record serves two purposes: a later request for the same name returns the same
            // handle, and cuModuleUnload finds the function to remove.
            module->functions.emplace(name, handle);
            *hfunc = standin::as_handle<CUfunction>(handle);
            return CUDA_SUCCESS;
        },
        hfunc, hmod, name);
}

extern "C" CUresult cuFuncGetAttribute(int* pi, CUfunction_attribute attrib, CUfunction hfunc) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Function* function = nullptr;
            if (const CUresult r = find_function(call, hfunc, &function))
                return r;
            if (!pi)
                return CUDA_ERROR_INVALID_VALUE;
            // An attribute that is not listed ends in the default case and leaves *pi untouched.
            switch (standin::raw_value(attrib)) {
            case CU_FUNC_ATTRIBUTE_MAX_THREADS_PER_BLOCK:
                *pi = 1024;
                return CUDA_SUCCESS;
            // These four share one answer that does not depend on the kernel, so the function is
            // not consulted.
            case CU_FUNC_ATTRIBUTE_SHARED_SIZE_BYTES:
            case CU_FUNC_ATTRIBUTE_CONST_SIZE_BYTES:
            case CU_FUNC_ATTRIBUTE_LOCAL_SIZE_BYTES:
            case CU_FUNC_ATTRIBUTE_CACHE_MODE_CA:
                *pi = 0;
                return CUDA_SUCCESS;
            case CU_FUNC_ATTRIBUTE_NUM_REGS:
                *pi = 32;
                return CUDA_SUCCESS;
            case CU_FUNC_ATTRIBUTE_PTX_VERSION:
            case CU_FUNC_ATTRIBUTE_BINARY_VERSION:
                *pi = 89;
                return CUDA_SUCCESS;
            // This attribute and the carveout below are read from the function, so they give back
            // what cuFuncSetAttribute last stored.
            case CU_FUNC_ATTRIBUTE_MAX_DYNAMIC_SHARED_SIZE_BYTES:
                *pi = function->max_dynamic_shared_bytes;
                return CUDA_SUCCESS;
            case CU_FUNC_ATTRIBUTE_PREFERRED_SHARED_MEMORY_CARVEOUT:
                *pi = function->preferred_carveout;
                return CUDA_SUCCESS;
            default:
                return CUDA_ERROR_INVALID_VALUE;
            }
        },
        pi, attrib, hfunc);
}

extern "C" CUresult cuFuncSetAttribute(CUfunction hfunc, CUfunction_attribute attrib, int value) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Function* function = nullptr;
            if (const CUresult r = find_function(call, hfunc, &function))
                return r;
            // Neither lookup is tested for null: this relies on cuModuleUnload removing a module's
            // functions along with it. The device is that of the module's context, not of the
            // current one.
            const standin::Module* module = call.state.modules.find(function->module);
            const standin::Device& device = *call.state.devices[module->context->device];
            switch (standin::raw_value(attrib)) {
            case CU_FUNC_ATTRIBUTE_MAX_DYNAMIC_SHARED_SIZE_BYTES:
                // Both ends of the range are allowed. The stored value is the ceiling that
                // check_shape applies to a launch, and it must not be negative because that
                // comparison converts it to unsigned.
                if (value < 0 ||
                    value >
                        device.attributes[CU_DEVICE_ATTRIBUTE_MAX_SHARED_MEMORY_PER_BLOCK_OPTIN])
                    return CUDA_ERROR_INVALID_VALUE;
                function->max_dynamic_shared_bytes = value;
                return CUDA_SUCCESS;
            case CU_FUNC_ATTRIBUTE_PREFERRED_SHARED_MEMORY_CARVEOUT:
                // -1 leaves the split to the driver, and 0 to 100 is a percentage.
                if (value < -1 || value > 100)
                    return CUDA_ERROR_INVALID_VALUE;
                function->preferred_carveout = value;
                return CUDA_SUCCESS;
            // Also reached by attributes that can be read but not set, such as
            // CU_FUNC_ATTRIBUTE_NUM_REGS.
            default:
                return CUDA_ERROR_INVALID_VALUE;
            }
        },
        hfunc, attrib, value);
}

extern "C" CUresult cuFuncSetCacheConfig(CUfunction hfunc, CUfunc_cache config) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Function* function = nullptr;
            if (const CUresult r = find_function(call, hfunc, &function))
                return r;
            // A C caller can pass a number outside the enum, so the raw value is range-checked.
            // The two comparisons work because the preferences are consecutive numbers from NONE
            // to EQUAL.
            const auto preference = standin::raw_value(config);
            if (preference < CU_FUNC_CACHE_PREFER_NONE || preference > CU_FUNC_CACHE_PREFER_EQUAL)
                return CUDA_ERROR_INVALID_VALUE;
            function->cache_config = static_cast<int>(preference);
            return CUDA_SUCCESS;
        },
        hfunc, config);
}
