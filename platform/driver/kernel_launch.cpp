/*
 * Prepares a kernel launch and runs it on the CPU. take_arguments packs either form of arguments
 * into one record, launch.values, with the position of each in launch.offsets. check_pointers,
 * argument_bytes and run read that record, so it must be filled before them; check_shape needs
 * only the dimensions and the shared size. The checks return a code and explain a failure in
 * detail, while run reports nothing.
 */
#include "platform/driver/kernel_launch.h"

#include "platform/driver/kernel_pool.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace standin {

namespace {

// The markers of the extra-options list.
constexpr std::uintptr_t kParamEnd = 0x00;
constexpr std::uintptr_t kParamBufferPointer = 0x01;
// The value after this key is a pointer to the size, not the size itself.
constexpr std::uintptr_t kParamBufferSize = 0x02;

// Works for any alignment, not just powers of two: 13 aligned to 8 is 20 / 8 * 8 = 16. An
// alignment of 0 leaves the value as it is and avoids dividing by zero.
std::size_t align_up(std::size_t value, std::size_t align) {
    return align ? (value + align - 1) / align * align : value;
}

std::string sizes_of(const qev_kernel_descriptor& kernel) {
    std::string text;
    for (std::uint32_t i = 0; i < kernel.param_count; ++i) {
        if (i)
            text += ", ";
        text += std::to_string(kernel.params[i].size);
    }
    return text;
}

std::string kernel_text(const qev_kernel_descriptor& kernel) {
    return "kernel " + std::string(kernel.name) + " takes " + std::to_string(kernel.param_count) +
           " arguments (bytes: " + sizes_of(kernel) + ")";
}

// The layout of the arguments packed as one record, and the record's size.
std::size_t lay_out(const qev_kernel_descriptor& kernel, std::vector<std::size_t>& offsets,
                    std::size_t& record_align) {
    std::size_t end = 0;
    record_align = 1;
    offsets.clear();
    for (std::uint32_t i = 0; i < kernel.param_count; ++i) {
        const qev_kernel_param& param = kernel.params[i];
        // Padding goes before an argument, as in a C struct. Sizes 4, 8 and 4, each aligned to its
        // size, land at offsets 0, 8 and 16, with a record size of 20 and a record alignment of 8.
        const std::size_t offset = align_up(end, param.align);
        offsets.push_back(offset);
        end = offset + param.size;
        record_align = std::max<std::size_t>(record_align, param.align);
    }
    // Padding after the last argument is not counted; take_arguments allows for it when it
    // compares sizes.
    return end;
}

bool dim_ok(std::uint32_t value, int limit) {
    return value >= 1 && value <= static_cast<unsigned>(limit);
}

} // namespace

CUresult check_shape(const Device& device, const Function& function, const KernelLaunch& launch,
                     std::string& detail) {
    const Attributes& a = device.attributes;
    const std::string name = launch.kernel->name;
    // Tested first because dim_ok rejects 0 as well, and the message would then call the dimension
    // too large.
    if (!launch.grid.x || !launch.grid.y || !launch.grid.z || !launch.block.x || !launch.block.y ||
        !launch.block.z) {
        detail = name + ": a grid or block dimension is 0";
        return CUDA_ERROR_INVALID_VALUE;
    }
    if (!dim_ok(launch.grid.x, a[CU_DEVICE_ATTRIBUTE_MAX_GRID_DIM_X]) ||
        !dim_ok(launch.grid.y, a[CU_DEVICE_ATTRIBUTE_MAX_GRID_DIM_Y]) ||
        !dim_ok(launch.grid.z, a[CU_DEVICE_ATTRIBUTE_MAX_GRID_DIM_Z])) {
        detail = name + ": the grid is larger than the device allows";
        return CUDA_ERROR_INVALID_VALUE;
    }
    // Widened before multiplying: 65536 * 65536 * 1 would wrap to 0 in 32 bits and pass as a small
    // block.
    const std::uint64_t threads = std::uint64_t{launch.block.x} * launch.block.y * launch.block.z;
    if (!dim_ok(launch.block.x, a[CU_DEVICE_ATTRIBUTE_MAX_BLOCK_DIM_X]) ||
        !dim_ok(launch.block.y, a[CU_DEVICE_ATTRIBUTE_MAX_BLOCK_DIM_Y]) ||
        !dim_ok(launch.block.z, a[CU_DEVICE_ATTRIBUTE_MAX_BLOCK_DIM_Z]) ||
        threads > static_cast<std::uint64_t>(a[CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK])) {
        detail = name + ": the block is larger than the device allows";
        return CUDA_ERROR_INVALID_VALUE;
    }
    // The ceiling is the function's own setting, not the device's maximum. cuFuncSetAttribute
    // stores no negative value, which the conversion to unsigned would turn into a huge allowance.
    if (launch.shared_bytes > static_cast<unsigned>(function.max_dynamic_shared_bytes)) {
        detail = name + ": " + std::to_string(launch.shared_bytes) +
                 " bytes of dynamic shared memory, the kernel allows " +
                 std::to_string(function.max_dynamic_shared_bytes);
        return CUDA_ERROR_INVALID_VALUE;
    }
    return CUDA_SUCCESS;
}

CUresult take_arguments(void** kernel_params, void** extra, KernelLaunch& launch,
                        std::string& detail) {
    const qev_kernel_descriptor& kernel = *launch.kernel;
    std::size_t record_align = 1;
    // The layout is made before the arguments are looked at, so offsets and a zeroed record of the
    // right size exist even when the call fails below.
    const std::size_t record = lay_out(kernel, launch.offsets, record_align);
    launch.values.assign(record, 0);
    if (kernel_params && extra) {
        detail = std::string(kernel.name) + ": both kernelParams and extra are given";
        return CUDA_ERROR_INVALID_VALUE;
    }
    if (kernel_params) {
        for (std::uint32_t i = 0; i < kernel.param_count; ++i) {
            // The array carries no length, so the caller must supply param_count entries; only a
            // null among them can be noticed.
            if (!kernel_params[i]) {
                detail = kernel_text(kernel) + "; kernelParams[" + std::to_string(i) + "] is null";
                return CUDA_ERROR_INVALID_VALUE;
            }
            std::memcpy(launch.values.data() + launch.offsets[i], kernel_params[i],
                        kernel.params[i].size);
        }
        return CUDA_SUCCESS;
    }
    if (extra) {
        const void* buffer = nullptr;
        const std::size_t* size = nullptr;
        // The list holds pairs of key and value, hence the step of 2. The end marker is looked for
        // only where a key stands, so a null value does not end the list. If a key is repeated,
        // its last value counts.
        for (void** option = extra; reinterpret_cast<std::uintptr_t>(*option) != kParamEnd;
             option += 2) {
            const auto key = reinterpret_cast<std::uintptr_t>(option[0]);
            if (key == kParamBufferPointer) {
                buffer = option[1];
            } else if (key == kParamBufferSize) {
                size = static_cast<const std::size_t*>(option[1]);
            } else {
                detail =
                    std::string(kernel.name) + ": unknown launch option " + std::to_string(key);
                return CUDA_ERROR_INVALID_VALUE;
            }
        }
        // Checked after the whole list, as the two options may come in either order. Both are
        // needed even for a kernel without arguments.
        if (!buffer || !size) {
            detail = std::string(kernel.name) + ": extra lacks the argument buffer or its size";
            return CUDA_ERROR_INVALID_VALUE;
        }
        // Callers may count the padding at the end of a C struct or leave it out: for a record of
        // 20 bytes aligned to 8, both 20 and 24 are accepted.
        if (*size != record && *size != align_up(record, record_align)) {
            detail = kernel_text(kernel) + "; the argument buffer holds " + std::to_string(*size) +
                     " bytes, " + std::to_string(record) + " expected";
            return CUDA_ERROR_INVALID_VALUE;
        }
        // Copies the record's size and not *size, because values has no room for the padding at
        // the end.
        std::memcpy(launch.values.data(), buffer, record);
        return CUDA_SUCCESS;
    }
    // Giving neither form is valid only for a kernel that takes no arguments.
    if (kernel.param_count != 0) {
        detail = kernel_text(kernel) + "; none given";
        return CUDA_ERROR_INVALID_VALUE;
    }
    return CUDA_SUCCESS;
}

// Joins the argument values without the padding between them: a 4-byte and an 8-byte argument at
// offsets 0 and 8 give 12 bytes, not 16.
std::vector<unsigned char> argument_bytes(const KernelLaunch& launch) {
    std::vector<unsigned char> bytes;
    for (std::uint32_t i = 0; i < launch.kernel->param_count; ++i) {
        const unsigned char* value = launch.values.data() + launch.offsets[i];
        bytes.insert(bytes.end(), value, value + launch.kernel->params[i].size);
    }
    return bytes;
}

CUresult check_pointers(const State& state, const KernelLaunch& launch, std::string& detail,
                        DeviceMemory::Use use) {
    const qev_kernel_descriptor& kernel = *launch.kernel;
    for (std::uint32_t i = 0; i < kernel.param_count; ++i) {
        if (kernel.params[i].kind != QEV_KERNEL_PARAM_DEVICE_POINTER)
            continue;
        CUdeviceptr address = 0;
        // Copied out because a slot in the byte record need not be aligned for a CUdeviceptr.
        std::memcpy(&address, launch.values.data() + launch.offsets[i], sizeof address);
        // The first address that fails ends the check, so detail names only that argument.
        if (!state.device_address(address, use)) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%" PRIx64, static_cast<std::uint64_t>(address));
            detail = kernel_text(kernel) + "; argument " + std::to_string(i) +
                     " is a device address, and " + text + " lies in no allocation";
            return CUDA_ERROR_INVALID_VALUE;
        }
    }
    return CUDA_SUCCESS;
}

void run(const KernelLaunch& launch) {
    std::vector<void*> params(launch.offsets.size());
    // The kernel reads its own copy; the launch stays intact for a replay.
    std::vector<unsigned char> values = launch.values;
    // These pointers lead into the local copy, so it must not be resized after this loop. Both
    // vectors end with this function, so the kernel's run must be done with them when it returns.
    for (std::size_t i = 0; i < params.size(); ++i)
        params[i] = values.data() + launch.offsets[i];
    const qev_kernel_launch raw{launch.grid, launch.block, launch.shared_bytes, params.data(),
                                kernel_pool().services()};
    launch.kernel->run(&raw);
}

} // namespace standin
