// Initialisation, versions, error texts and device queries.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"
#include "platform/driver/error_texts.h"
#include "platform/driver/raw_value.h"

#include <cstring>

using standin::Call;
using standin::entry;

namespace {

constexpr int kDriverVersion = 12060;

// Checks the initialised flag before the ordinal, so a bad ordinal before cuInit still reports
// CUDA_ERROR_NOT_INITIALIZED. In that case *device is not written, which is why the callers start
// it at nullptr. An unknown ordinal leaves *device null and returns CUDA_ERROR_INVALID_DEVICE.
CUresult with_device(Call& call, CUdevice dev, standin::Device** device) {
    if (!call.state.initialized)
        return CUDA_ERROR_NOT_INITIALIZED;
    *device = call.state.device(dev);
    return *device ? CUDA_SUCCESS : CUDA_ERROR_INVALID_DEVICE;
}

} // namespace

extern "C" CUresult cuInit(unsigned int Flags) {
    return entry(
        __func__,
        [&](Call& call) {
            // Nonzero flags are refused before the state is touched, so a failed call leaves the
            // driver as it was.
            if (Flags != 0)
                return CUDA_ERROR_INVALID_VALUE;
            // The device queries, and the handle lookups for events and external memory, test this
            // flag first. Setting it again is harmless, so repeated calls to cuInit succeed.
            call.state.initialized = true;
            return CUDA_SUCCESS;
        },
        Flags);
}

// Does not look at the state, so the version can be asked for before cuInit.
extern "C" CUresult cuDriverGetVersion(int* driverVersion) {
    return entry(
        __func__,
        [&](Call&) {
            if (!driverVersion)
                return CUDA_ERROR_INVALID_VALUE;
            *driverVersion = kDriverVersion;
            return CUDA_SUCCESS;
        },
        driverVersion);
}

namespace {
// Common body of the name and description lookups; pick chooses which member of the table entry is
// handed out. The caller gets a pointer to text it does not own.
template <class Pick>
CUresult error_text(CUresult error, const char** pStr, Pick pick) {
    if (!pStr)
        return CUDA_ERROR_INVALID_VALUE;
    // An unknown code sets *pStr to null as well as returning CUDA_ERROR_INVALID_VALUE, so no
    // stale pointer is left behind.
    const standin::ErrorText* text = standin::find_error_text(error);
    *pStr = text ? pick(*text) : nullptr;
    return text ? CUDA_SUCCESS : CUDA_ERROR_INVALID_VALUE;
}
} // namespace

// Like the version query, this works without cuInit, so the failure of cuInit itself can be put
// into words.
extern "C" CUresult cuGetErrorName(CUresult error, const char** pStr) {
    return entry(
        __func__, [&](Call&) { return error_text(error, pStr, [](auto& t) { return t.name; }); },
        error, pStr);
}

extern "C" CUresult cuGetErrorString(CUresult error, const char** pStr) {
    return entry(
        __func__,
        [&](Call&) { return error_text(error, pStr, [](auto& t) { return t.description; }); },
        error, pStr);
}

extern "C" CUresult cuDeviceGetCount(int* count) {
    return entry(
        __func__,
        [&](Call& call) {
            // Comes before the pointer check: with a null count and no cuInit, the caller sees
            // CUDA_ERROR_NOT_INITIALIZED.
            if (!call.state.initialized)
                return CUDA_ERROR_NOT_INITIALIZED;
            if (!count)
                return CUDA_ERROR_INVALID_VALUE;
            *count = static_cast<int>(call.state.devices.size());
            return CUDA_SUCCESS;
        },
        count);
}

extern "C" CUresult cuDeviceGet(CUdevice* device, int ordinal) {
    return entry(
        __func__,
        [&](Call& call) {
            if (!call.state.initialized)
                return CUDA_ERROR_NOT_INITIALIZED;
            if (!device)
                return CUDA_ERROR_INVALID_VALUE;
            // The lookup serves as a range check. The handle is the ordinal itself, so the later
            // queries can pass a CUdevice straight to state.device. A bad ordinal leaves *device
            // unwritten.
            if (!call.state.device(ordinal))
                return CUDA_ERROR_INVALID_DEVICE;
            *device = ordinal;
            return CUDA_SUCCESS;
        },
        device, ordinal);
}

extern "C" CUresult cuDeviceGetAttribute(int* pi, CUdevice_attribute attrib, CUdevice dev) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Device* device = nullptr;
            // CUDA_SUCCESS is zero, so the branch is taken for errors alone and r passes them on
            // unchanged.
            if (const CUresult r = with_device(call, dev, &device))
                return r;
            // The attribute is taken as a plain number, and known_attribute must accept it before
            // it is used as an index into the attributes.
            const int attribute = standin::raw_value(attrib);
            if (!pi || !standin::known_attribute(attribute))
                return CUDA_ERROR_INVALID_VALUE;
            *pi = device->attributes[attribute];
            return CUDA_SUCCESS;
        },
        pi, attrib, dev);
}

extern "C" CUresult cuDeviceGetName(char* name, int len, CUdevice dev) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Device* device = nullptr;
            if (const CUresult r = with_device(call, dev, &device))
                return r;
            // A length of zero must be refused here: len - 1 would be -1, which as a size_t is a
            // huge limit, and there would be no room for the terminator.
            if (!name || len <= 0)
                return CUDA_ERROR_INVALID_VALUE;
            // Keeps one byte for the terminator. With len 5 and a name of 12 characters, n is
            // min(12, 4) = 4, so four characters are copied and name[4] ends the string. With len
            // 1 the result is an empty string. A shortened name still counts as success.
            const std::size_t n = std::min(device->name.size(), static_cast<std::size_t>(len - 1));
            std::memcpy(name, device->name.data(), n);
            name[n] = '\0';
            return CUDA_SUCCESS;
        },
        name, len, dev);
}

namespace {
// Serves both entry points for the identifier, so the two give the same bytes for the same device.
CUresult device_uuid(Call& call, CUuuid* uuid, CUdevice dev) {
    standin::Device* device = nullptr;
    if (const CUresult r = with_device(call, dev, &device))
        return r;
    if (!uuid)
        return CUDA_ERROR_INVALID_VALUE;
    // Fixed per ordinal, in the form of a version-4 identifier.
    static constexpr unsigned char kBase[16] = {0x51, 0xa0, 0x5e, 0x1d, 0x7c, 0x3b, 0x4a, 0x10,
                                                0x8e, 0x2f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(uuid->bytes, kBase, sizeof kBase);
    // Replaces the last byte of the base with the ordinal, which is what tells devices apart:
    // device 0 ends in 0x00 and device 3 in 0x03. It has to follow the copy, which writes all
    // sixteen bytes.
    uuid->bytes[15] = static_cast<char>(dev);
    return CUDA_SUCCESS;
}
} // namespace

extern "C" CUresult cuDeviceGetUuid(CUuuid* uuid, CUdevice dev) {
    return entry(
        __func__, [&](Call& call) { return device_uuid(call, uuid, dev); }, uuid, dev);
}

extern "C" CUresult cuDeviceGetUuid_v2(CUuuid* uuid, CUdevice dev) {
    return entry(
        __func__, [&](Call& call) { return device_uuid(call, uuid, dev); }, uuid, dev);
}

extern "C" CUresult cuDeviceTotalMem_v2(size_t* bytes, CUdevice dev) {
    return entry(
        __func__,
        [&](Call& call) {
            standin::Device* device = nullptr;
            // The device is checked before the output pointer, so a bad ordinal wins over a null
            // bytes.
            if (const CUresult r = with_device(call, dev, &device))
                return r;
            if (!bytes)
                return CUDA_ERROR_INVALID_VALUE;
            *bytes = device->total_memory;
            return CUDA_SUCCESS;
        },
        bytes, dev);
}
