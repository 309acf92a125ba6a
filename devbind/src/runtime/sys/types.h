/*
 * Gives the entry-point declarations and the Result wrappers one set of types that match the
 * runtime's C interface in size and layout. The cudaError enumerators come from the same list that
 * status_name switches over, so names and numbers stay in step. Defined records can be built and
 * returned by value, while incomplete ones can only be pointed to. The assertions after the
 * records stop the build when an edit changes a checked size or offset.
 */
#pragma once
// The CUDA runtime's types in their published 12.6 form. Handles are the driver's own handle
// types, as in the vendor's headers, so a driver stream is a runtime stream. Records that the
// binding builds, returns or passes by value carry the vendor's fields; records that only ever
// travel by address are declared and not defined. Enumerations are 32 bits wide; those whose
// values the binding passes list them.
#include "devbind/src/driver/sys/types.h"
#include "devbind/src/runtime/sys/device_prop.h"

#include <cstddef>

namespace devbind::runtime::sys {

using std::size_t;

// ---- status --------------------------------------------------------------------------------

enum cudaError : unsigned int {
// Each list entry becomes one enumerator. The fixed unsigned int base lets a cudaError also hold a
// number outside the list, which RuntimeError relies on to carry and print an unlisted status.
#define DEVBIND_RUNTIME_STATUS(name, value) name = value,
#include "devbind/src/runtime/sys/error_values.def"
};
using cudaError_t = cudaError;

// The published name of `status`, or null for a value the runtime does not publish.
const char* status_name(cudaError status) noexcept;

// ---- handles -------------------------------------------------------------------------------

struct cudaArray;
// Left incomplete like cudaArray above: code can hold and pass pointers to these types but cannot
// read, copy or size them.
struct cudaMipmappedArray;
struct cudaGraphicsResource;
struct cudaAsyncCallbackEntry;
struct cudaLaunchConfig_st;

using cudaStream_t = driver::sys::CUstream;
using cudaEvent_t = driver::sys::CUevent;
using cudaFunction_t = driver::sys::CUfunction;
using cudaKernel_t = driver::sys::CUkernel;
using cudaGraph_t = driver::sys::CUgraph;
using cudaGraphNode_t = driver::sys::CUgraphNode;
using cudaGraphExec_t = driver::sys::CUgraphExec;
using cudaUserObject_t = driver::sys::CUuserObject;
using cudaMemPool_t = driver::sys::CUmemoryPool;
using cudaExternalMemory_t = driver::sys::CUexternalMemory;
using cudaExternalSemaphore_t = driver::sys::CUexternalSemaphore;
using cudaArray_t = cudaArray*;
using cudaArray_const_t = const cudaArray*;
using cudaMipmappedArray_t = cudaMipmappedArray*;
using cudaMipmappedArray_const_t = const cudaMipmappedArray*;
using cudaGraphicsResource_t = cudaGraphicsResource*;
using cudaAsyncCallbackHandle_t = cudaAsyncCallbackEntry*;
using cudaLaunchConfig_t = cudaLaunchConfig_st;
using cudaTextureObject_t = unsigned long long;
using cudaSurfaceObject_t = unsigned long long;
using cudaGraphConditionalHandle = unsigned long long;

// ---- enumerations --------------------------------------------------------------------------

enum cudaMemcpyKind : int {
    cudaMemcpyHostToHost = 0,
    cudaMemcpyHostToDevice = 1,
    cudaMemcpyDeviceToHost = 2,
    cudaMemcpyDeviceToDevice = 3,
    // Leaves the runtime to work out the direction from the two pointers, which needs unified
    // addressing.
    cudaMemcpyDefault = 4,
};

enum cudaExternalMemoryHandleType : int {
    // The handle type decides which member of the union in cudaExternalMemoryHandleDesc is read:
    // this one goes with fd.
    cudaExternalMemoryHandleTypeOpaqueFd = 1,
    cudaExternalMemoryHandleTypeOpaqueWin32 = 2,
    cudaExternalMemoryHandleTypeOpaqueWin32Kmt = 3,
    cudaExternalMemoryHandleTypeD3D12Heap = 4,
    cudaExternalMemoryHandleTypeD3D12Resource = 5,
    cudaExternalMemoryHandleTypeD3D11Resource = 6,
    cudaExternalMemoryHandleTypeD3D11ResourceKmt = 7,
    cudaExternalMemoryHandleTypeNvSciBuf = 8,
};

// A preference for dividing on-chip memory between shared memory and L1 cache; the runtime may
// choose otherwise.
enum cudaFuncCache : int {
    cudaFuncCachePreferNone = 0,
    cudaFuncCachePreferShared = 1,
    cudaFuncCachePreferL1 = 2,
    cudaFuncCachePreferEqual = 3,
};

enum cudaFuncAttribute : int {
    // The value set for this attribute is a size in bytes.
    cudaFuncAttributeMaxDynamicSharedMemorySize = 8,
    cudaFuncAttributePreferredSharedMemoryCarveout = 9,
    cudaFuncAttributeClusterDimMustBeSet = 10,
    cudaFuncAttributeRequiredClusterWidth = 11,
    cudaFuncAttributeRequiredClusterHeight = 12,
    cudaFuncAttributeRequiredClusterDepth = 13,
    cudaFuncAttributeNonPortableClusterSizeAllowed = 14,
    cudaFuncAttributeClusterSchedulingPolicyPreference = 15,
    // Marks the end of the range, one past the last real attribute at 15, and is not itself one to
    // set.
    cudaFuncAttributeMax = 16,
};

// Device attributes share the driver's numbering (attribute 1, the most threads per block, and
// on), so the binding passes the number through.
enum cudaDeviceAttr : int {
    // The list is partial. The fixed int base means an attribute without a name here can still be
    // cast from its number and passed.
    cudaDevAttrMaxThreadsPerBlock = 1,
    cudaDevAttrMaxBlockDimX = 2,
    cudaDevAttrWarpSize = 10,
    cudaDevAttrMultiProcessorCount = 16,
    // Read together with the minor number: 8 here and 6 there mean compute capability 8.6.
    cudaDevAttrComputeCapabilityMajor = 75,
    cudaDevAttrComputeCapabilityMinor = 76,
    cudaDevAttrMemoryPoolsSupported = 115,
};

enum cudaMemLocationType : int {
    cudaMemLocationTypeInvalid = 0,
    cudaMemLocationTypeDevice = 1,
    cudaMemLocationTypeHost = 2,
    cudaMemLocationTypeHostNuma = 3,
    cudaMemLocationTypeHostNumaCurrent = 4,
};

enum cudaChannelFormatKind : int {
    cudaChannelFormatKindSigned = 0,
    cudaChannelFormatKindUnsigned = 1,
    cudaChannelFormatKindFloat = 2,
    cudaChannelFormatKindNone = 3,
};

enum cudaFlushGPUDirectRDMAWritesTarget : int {
    cudaFlushGPUDirectRDMAWritesTargetCurrentDevice = 0,
};

enum cudaFlushGPUDirectRDMAWritesScope : int {
    cudaFlushGPUDirectRDMAWritesToOwner = 100,
    cudaFlushGPUDirectRDMAWritesToAllDevices = 200,
};

// Enumerations whose values the binding only passes through.
enum cudaLimit : int {};
// No enumerator is listed, yet the fixed int base makes every int a valid value, so a caller's
// number can be cast in and passed on.
enum cudaSharedMemConfig : int {};
enum cudaDeviceP2PAttr : int {};
enum cudaGraphMemAttributeType : int {};
enum cudaGraphNodeType : int {};
enum cudaMemoryAdvise : int {};
enum cudaMemPoolAttr : int {};
enum cudaMemAllocationHandleType : int {};
enum cudaMemAccessFlags : int {};
enum cudaMemRangeAttribute : int {};
enum cudaStreamCaptureMode : int {};
enum cudaStreamCaptureStatus : int {};
enum cudaDriverEntryPointQueryResult : int {};
enum cudaLaunchAttributeID : int {};
using cudaKernelNodeAttrID = cudaLaunchAttributeID;
using cudaStreamAttrID = cudaLaunchAttributeID;

// ---- records built, returned or passed by value ----------------------------------------------

struct dim3 {
    // A plain aggregate without the vendor's C++ defaults of 1: dim3{4} leaves y and z at 0, so
    // for a grid or block size the unused dimensions must be written as 1.
    unsigned int x;
    unsigned int y;
    unsigned int z;
};

// The first four fields are bits per channel, 0 for an absent one: a single float is {32, 0, 0, 0,
// cudaChannelFormatKindFloat}.
struct cudaChannelFormatDesc {
    int x;
    int y;
    int z;
    int w;
    cudaChannelFormatKind f;
};

// The type decides what id means: a device number for a device location, a node number for
// cudaMemLocationTypeHostNuma.
struct cudaMemLocation {
    cudaMemLocationType type;
    int id;
};

// For a copy, width counts elements when an array takes part and bytes when only linear memory
// does; height and depth count rows and slices.
struct cudaExtent {
    size_t width;
    size_t height;
    size_t depth;
};

// Rows lie pitch bytes apart, which can be more than the bytes they use: with a pitch of 512, row
// 3 starts 1536 bytes after ptr.
struct cudaPitchedPtr {
    void* ptr;
    size_t pitch;
    size_t xsize;
    size_t ysize;
};

// An opaque token that has to be copied whole, all 64 bytes, to reach another process. The memory
// handle below has the same size but its own type, so one cannot be passed for the other.
struct cudaIpcEventHandle_t {
    char reserved[64];
};

struct cudaIpcMemHandle_t {
    char reserved[64];
};

// Three size_t fields take 24 bytes and 29 ints take 116, which makes 140; eight-byte alignment
// rounds the record up to 144.
struct cudaFuncAttributes {
    size_t sharedSizeBytes;
    size_t constSizeBytes;
    size_t localSizeBytes;
    int maxThreadsPerBlock;
    int numRegs;
    int ptxVersion;
    int binaryVersion;
    int cacheModeCA;
    int maxDynamicSharedSizeBytes;
    int preferredShmemCarveout;
    int clusterDimMustBeSet;
    int requiredClusterWidth;
    int requiredClusterHeight;
    int requiredClusterDepth;
    int clusterSchedulingPolicyPreference;
    int nonPortableClusterSizeAllowed;
    int reserved[16];
};

struct cudaExternalMemoryHandleDesc {
    cudaExternalMemoryHandleType type;
    // Sixteen bytes, the size of the two win32 pointers. It starts at 8 because pointers cannot
    // follow the four-byte type directly, and so size falls at 24 whichever member is in use.
    union {
        int fd;
        struct {
            void* handle;
            const void* name;
        } win32;
        const void* nvSciBufObject;
    } handle;
    unsigned long long size;
    unsigned int flags;
};

// The range has to lie inside the imported memory. The fields end at 20, and alignment rounds the
// record up to 24.
struct cudaExternalMemoryBufferDesc {
    unsigned long long offset;
    unsigned long long size;
    unsigned int flags;
};

static_assert(sizeof(dim3) == 12);
static_assert(sizeof(cudaChannelFormatDesc) == 20);
static_assert(sizeof(cudaMemLocation) == 8);
static_assert(sizeof(cudaExtent) == 24);
static_assert(sizeof(cudaPitchedPtr) == 32);
static_assert(sizeof(cudaFuncAttributes) == 144);
static_assert(sizeof(cudaExternalMemoryHandleDesc) == 40);
static_assert(offsetof(cudaExternalMemoryHandleDesc, handle) == 8);
static_assert(offsetof(cudaExternalMemoryHandleDesc, size) == 24);
static_assert(offsetof(cudaExternalMemoryHandleDesc, flags) == 32);
static_assert(sizeof(cudaExternalMemoryBufferDesc) == 24);

// ---- records that only travel by address ---------------------------------------------------

struct cudaArrayMemoryRequirements;
// A wrapper that has to build one of these records needs its full definition first, with size
// assertions like those above.
struct cudaArraySparseProperties;
struct cudaResourceDesc;
struct cudaResourceViewDesc;
struct cudaTextureDesc;
struct cudaExternalMemoryMipmappedArrayDesc;
struct cudaExternalSemaphoreHandleDesc;
struct cudaExternalSemaphoreSignalParams;
struct cudaExternalSemaphoreWaitParams;
struct cudaExternalSemaphoreSignalNodeParams;
struct cudaExternalSemaphoreWaitNodeParams;
struct cudaGraphEdgeData;
struct cudaGraphExecUpdateResultInfo;
struct cudaGraphInstantiateParams;
struct cudaGraphNodeParams;
struct cudaHostNodeParams;
struct cudaKernelNodeParams;
struct cudaMemAllocNodeParams;
struct cudaMemcpy3DParms;
struct cudaMemcpy3DPeerParms;
struct cudaMemsetParams;
struct cudaLaunchParams;
struct cudaMemPoolProps;
struct cudaMemPoolPtrExportData;
struct cudaMemAccessDesc;
struct cudaPointerAttributes;
struct cudaAsyncNotificationInfo;
// Declared with the union keyword because a later definition must use the same one; struct here
// would clash with it.
union cudaLaunchAttributeValue;
using cudaKernelNodeAttrValue = cudaLaunchAttributeValue;
using cudaStreamAttrValue = cudaLaunchAttributeValue;
using cudaAsyncNotificationInfo_t = cudaAsyncNotificationInfo;

// ---- callbacks -----------------------------------------------------------------------------

using cudaHostFn_t = void (*)(void* userData);
using cudaStreamCallback_t = void (*)(cudaStream_t stream, cudaError_t status, void* userData);
using cudaAsyncCallback = void (*)(cudaAsyncNotificationInfo_t* info, void* userData,
                                   cudaAsyncCallbackHandle_t callback);

} // namespace devbind::runtime::sys
