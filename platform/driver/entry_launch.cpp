// Kernel launch.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"
#include "platform/driver/kernel_launch.h"

#include <memory>

using standin::Call;
using standin::entry;

// Validates everything it can at once, so that mistakes are returned by this call, and then queues
// the run on the stream. CUDA_SUCCESS means that the kernel was queued, not that it has finished.
extern "C" CUresult cuLaunchKernel(CUfunction f, unsigned int gridDimX, unsigned int gridDimY,
                                   unsigned int gridDimZ, unsigned int blockDimX,
                                   unsigned int blockDimY, unsigned int blockDimZ,
                                   unsigned int sharedMemBytes, CUstream hStream,
                                   void** kernelParams, void** extra) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Context* context = nullptr;
            if (const CUresult r = call.state.current_context(&context))
                return r;
            standin::Function* function = call.state.functions.find(f);
            if (!function)
                return CUDA_ERROR_INVALID_HANDLE;
            const standin::Module* module = call.state.modules.find(function->module);
            if (module->context != context) {
                call.detail = "the kernel's module belongs to another context";
                return CUDA_ERROR_INVALID_HANDLE;
            }
            standin::Stream* stream = nullptr;
            if (const CUresult r = call.state.resolve_stream(hStream, *context, &stream))
                return r;
            // Shared, because the closure below outlives this call and copies of it, such as those
            // in a graph and its instances, refer to the same launch.
            auto launch = std::make_shared<standin::KernelLaunch>();
            launch->kernel = function->descriptor;
            launch->grid = {gridDimX, gridDimY, gridDimZ};
            launch->block = {blockDimX, blockDimY, blockDimZ};
            launch->shared_bytes = sharedMemBytes;
            const standin::Device& device = *call.state.devices[context->device];
            if (const CUresult r = standin::check_shape(device, *function, *launch, call.detail))
                return r;
            // The closure captures launch but neither kernelParams nor extra, so whatever the run
            // needs must be in launch after this step.
            if (const CUresult r =
                    standin::take_arguments(kernelParams, extra, *launch, call.detail))
                return r;
            // Stored before the pointer check, so the arguments are on record even when that check
            // refuses the launch.
            call.launch_arguments = standin::argument_bytes(*launch);
            if (const CUresult r = standin::check_pointers(call.state, *launch, call.detail))
                return r;
            // A fault stays with the context and blocks its later launches. It is tested last, so
            // a launch with bad arguments reports its own error first.
            if (context->fault)
                return context->fault;
            call.detail = function->descriptor->name;
            standin::State* state = &call.state;
            state->submit(*stream, [state, context, launch] {
                // The call that queued this work may have returned, so there is no call.detail
                // left to write to.
                std::string ignored;
                // Memory freed since the launch was queued: the real device would fault.
                if (standin::check_pointers(*state, *launch, ignored,
                                            standin::DeviceMemory::Use::run) != CUDA_SUCCESS) {
                    // The stream's work has no caller to return an error to. The fault is left in
                    // the context, where the next launch or cuEventSynchronize picks it up, and
                    // the kernel is not run.
                    context->fault = CUDA_ERROR_ILLEGAL_ADDRESS;
                    return;
                }
                standin::run(*launch);
                state->kept_buffers.after_run(*state, *launch);
            });
            return CUDA_SUCCESS;
        },
        f, gridDimX, gridDimY, gridDimZ, blockDimX, blockDimY, blockDimZ, sharedMemBytes, hStream,
        kernelParams, extra);
}
