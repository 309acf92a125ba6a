// The entry points the stand-in runtime answers with real behaviour on the CPU: versions, one
// device and its properties, host memory standing in for device memory, streams and events
// that complete at once, and the status texts.
#include "platform/driver/kit/poison.h"
#include "platform/libs/cudart/record.h"

#include <cstdlib>
#include <cstring>

using namespace standin::cudart;

namespace {

// Both version entry points answer this one number, so the runtime and the driver agree. CUDA
// packs a version as 1000 * major + 10 * minor, which makes 12060 read as 12.6.
constexpr int stand_in_version = 12060;
// 1 GiB, a reported figure only: allocations are not counted against it.
constexpr std::size_t stand_in_memory = std::size_t{1} << 30;

// Stands behind both stream and event handles. Its content is never read; each `new` just gives
// the handle an address of its own, and the destroy calls must delete it as this same type.
struct CUstream_placeholder {
    int unused;
};

// A text set by the test wins for every status, success included. The pointer then leads into the
// shared state, so the text changes when the test rewrites it.
const char* description_of(cudaError_t status) {
    const char* override_text = qev_standin_cudart_state()->description;
    if (override_text[0] != '\0')
        return override_text;
    switch (status) {
    case cudaSuccess:
        return "no error";
    case cudaErrorInvalidValue:
        return "invalid argument";
    case cudaErrorMemoryAllocation:
        return "out of memory";
    case cudaErrorNotSupported:
        return "operation not supported";
    default:
        return "unrecognized error code";
    }
}

// Fresh device memory holds what the driver stand-in's does, never the zeros a plain host
// allocation often brings, so that code reading what it never wrote fails here too.
cudaError_t allocate_device_memory(void** address, std::size_t size) {
    *address = std::malloc(size);
    // A failed malloc leaves null in *address. A size of 0 ends here too where malloc(0) gives
    // null.
    if (*address == nullptr)
        return cudaErrorMemoryAllocation;
    qev::kit::poison(*address, size);
    return cudaSuccess;
}

} // namespace

extern "C" {

QevStandinCudartState* qev_standin_cudart_state() {
    // Built on the first call and kept until the library goes. The values are positional: 1024
    // lands in max_threads_per_block, so a change to the order of the struct's fields must be
    // followed here.
    static QevStandinCudartState state = {{}, {}, 1024, {}};
    return &state;
}

// Neither this nor cudaGetErrorString goes through `answer`, so asking for the text of a failure
// leaves the failed call as the last one in the record.
const char* cudaGetErrorName(cudaError_t error) {
    const char* name = status_name(error);
    return name != nullptr ? name : "cudaErrorUnknown";
}

const char* cudaGetErrorString(cudaError_t error) {
    return description_of(error);
}

// The result is a record, not a status, so `answer` serves only to note the call; a forced status
// is dropped and the descriptor is returned regardless.
cudaChannelFormatDesc cudaCreateChannelDesc(int x, int y, int z, int w, cudaChannelFormatKind f) {
    answer(
        "cudaCreateChannelDesc", [] { return cudaSuccess; }, x, y, z, w, f);
    return cudaChannelFormatDesc{x, y, z, w, f};
}

cudaError_t cudaRuntimeGetVersion(int* version) {
    // The comma expression stores the value, then yields the status. A forced status skips the
    // whole lambda, so *version keeps what it held; the other entry points that write through a
    // pointer inside their lambda follow the same rule.
    return answer(
        "cudaRuntimeGetVersion", [=] { return *version = stand_in_version, cudaSuccess; }, version);
}

cudaError_t cudaDriverGetVersion(int* version) {
    return answer(
        "cudaDriverGetVersion", [=] { return *version = stand_in_version, cudaSuccess; }, version);
}

cudaError_t cudaGetDeviceCount(int* count) {
    return answer(
        "cudaGetDeviceCount", [=] { return *count = 1, cudaSuccess; }, count);
}

// No current device is stored: 0 is the only index accepted, which is why cudaGetDevice can answer
// 0 outright.
cudaError_t cudaSetDevice(int device) {
    return answer(
        "cudaSetDevice", [=] { return device == 0 ? cudaSuccess : cudaErrorInvalidDevice; },
        device);
}

cudaError_t cudaGetDevice(int* device) {
    return answer(
        "cudaGetDevice", [=] { return *device = 0, cudaSuccess; }, device);
}

// A test that makes this call fail must name it with the _v2 suffix, since the names are compared
// whole.
cudaError_t cudaGetDeviceProperties_v2(cudaDeviceProp* prop, int device) {
    return answer(
        "cudaGetDeviceProperties_v2",
        [=] {
            // Checked before anything is written, so a wrong index leaves *prop as it was. Past
            // this point, properties not set below read zero.
            if (device != 0)
                return cudaErrorInvalidDevice;
            *prop = cudaDeviceProp{};
            std::strcpy(prop->name, "qev stand-in device");
            prop->totalGlobalMem = stand_in_memory;
            prop->warpSize = 32;
            // Read at each call, so a test can change the limit between two queries.
            prop->maxThreadsPerBlock = qev_standin_cudart_state()->max_threads_per_block;
            prop->multiProcessorCount = 1;
            prop->major = 8;
            return cudaSuccess;
        },
        prop, device);
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
    // The answer encodes both inputs, so a test can tell that each arrived: attribute 5 on device
    // 0 gives 5000, attribute 16 on device 2 gives 16002. The index is not checked here.
    return answer(
        "cudaDeviceGetAttribute", [=] { return *value = 1000 * attr + device, cudaSuccess; }, value,
        attr, device);
}

cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total) {
    return answer(
        "cudaMemGetInfo",
        [=] {
            // Either pointer may be null. Free is half the total, 536870912 of 1073741824 bytes,
            // so swapped outputs show; it does not move with allocations.
            if (free != nullptr)
                *free = stand_in_memory / 2;
            if (total != nullptr)
                *total = stand_in_memory;
            return cudaSuccess;
        },
        free, total);
}

cudaError_t cudaMalloc(void** devPtr, std::size_t size) {
    return answer(
        "cudaMalloc", [=] { return allocate_device_memory(devPtr, size); }, devPtr, size);
}

cudaError_t cudaMallocAsync(void** devPtr, std::size_t size, cudaStream_t stream) {
    // The stream is only recorded. The block comes from malloc as in cudaMalloc, so either free
    // call can release it.
    return answer(
        "cudaMallocAsync", [=] { return allocate_device_memory(devPtr, size); }, devPtr, size,
        stream);
}

cudaError_t cudaFree(void* devPtr) {
    // Null is accepted, as by free. A forced failure releases nothing, and the caller still owns
    // the block.
    return answer(
        "cudaFree", [=] { return std::free(devPtr), cudaSuccess; }, devPtr);
}

cudaError_t cudaFreeAsync(void* devPtr, cudaStream_t stream) {
    return answer(
        "cudaFreeAsync", [=] { return std::free(devPtr), cudaSuccess; }, devPtr, stream);
}

cudaError_t cudaMemset(void* devPtr, int value, std::size_t count) {
    // memset keeps the low byte of the value, so 257 fills with 1, while the record shows 257.
    return answer(
        "cudaMemset", [=] { return std::memset(devPtr, value, count), cudaSuccess; }, devPtr, value,
        count);
}

cudaError_t cudaMemsetAsync(void* devPtr, int value, std::size_t count, cudaStream_t stream) {
    return answer(
        "cudaMemsetAsync", [=] { return std::memset(devPtr, value, count), cudaSuccess; }, devPtr,
        value, count, stream);
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind) {
    // memmove lets the ranges overlap. The kind is recorded but does not steer the copy, as device
    // addresses are host addresses here.
    return answer(
        "cudaMemcpy", [=] { return std::memmove(dst, src, count), cudaSuccess; }, dst, src, count,
        kind);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream) {
    // The copy is finished on return, so cudaStreamSynchronize has nothing to wait for.
    return answer(
        "cudaMemcpyAsync", [=] { return std::memmove(dst, src, count), cudaSuccess; }, dst, src,
        count, kind, stream);
}

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
    return answer(
        "cudaStreamCreateWithFlags",
        [=] {
            *stream = reinterpret_cast<cudaStream_t>(new CUstream_placeholder{});
            return cudaSuccess;
        },
        stream, flags);
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
    // A null handle is a no-op for delete. After a forced failure the stream still exists and
    // needs another destroy call.
    return answer(
        "cudaStreamDestroy",
        [=] { return delete reinterpret_cast<CUstream_placeholder*>(stream), cudaSuccess; },
        stream);
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
    return answer(
        "cudaStreamSynchronize", [] { return cudaSuccess; }, stream);
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
    return answer(
        "cudaEventCreateWithFlags",
        [=] {
            *event = reinterpret_cast<cudaEvent_t>(new CUstream_placeholder{});
            return cudaSuccess;
        },
        event, flags);
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
    return answer(
        "cudaEventDestroy",
        [=] { return delete reinterpret_cast<CUstream_placeholder*>(event), cudaSuccess; }, event);
}

// Nothing is stored in the event; the pairing of event and stream can be seen only in the call
// record.
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
    return answer(
        "cudaEventRecord", [] { return cudaSuccess; }, event, stream);
}

// Work completes at once, so no time passes between two events.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
    return answer(
        "cudaEventElapsedTime", [=] { return *ms = 0.0F, cudaSuccess; }, ms, start, end);
}

// What was asked for is kept for the test to read; the import itself is not supported.
cudaError_t cudaImportExternalMemory(cudaExternalMemory_t* extMem_out,
                                     const cudaExternalMemoryHandleDesc* memHandleDesc) {
    // Copied ahead of `answer`, so the test can read the descriptor even when a forced status
    // replaces the usual answer. The pointer must not be null, and the descriptor must fit the 40
    // bytes of `record`.
    std::memcpy(qev_standin_cudart_state()->record, memHandleDesc, sizeof *memHandleDesc);
    return answer(
        "cudaImportExternalMemory", [] { return cudaErrorNotSupported; }, extMem_out,
        memHandleDesc);
}

cudaError_t cudaExternalMemoryGetMappedBuffer(void** devPtr, cudaExternalMemory_t extMem,
                                              const cudaExternalMemoryBufferDesc* bufferDesc) {
    // Shares its buffer with cudaImportExternalMemory and overwrites from the start; bytes past
    // this descriptor's size stay from the earlier call.
    std::memcpy(qev_standin_cudart_state()->record, bufferDesc, sizeof *bufferDesc);
    return answer(
        "cudaExternalMemoryGetMappedBuffer", [] { return cudaErrorNotSupported; }, devPtr, extMem,
        bufferDesc);
}

} // extern "C"
