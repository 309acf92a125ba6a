/*
 * Fixes the byte layout of the record that the runtime's device-properties call fills, so that
 * fields can be read straight from memory the library wrote. The order, type and array length of
 * each field decide the offsets after it. The assertions at the end stop the build when the total
 * size or a tested offset moves, but two neighbouring ints can trade places without moving either,
 * so the order has to be kept by hand.
 */
#pragma once
// The runtime's device-properties record in its published 12.6 layout. The host lends one to
// entry_point, and the solver reads maxThreadsPerBlock from it, so every byte is pinned here.
#include <cstddef>
#include <type_traits>

namespace devbind::runtime::sys {

// Sixteen raw bytes, not a string: there is no terminator, and a zero byte can occur anywhere.
struct cudaUUID_t {
    char bytes[16];
};

struct cudaDeviceProp {
    char name[256];
    cudaUUID_t uuid;
    char luid[8];
    unsigned int luidDeviceNodeMask;
    // Starts at 288, not 284, because an eight-byte field needs a multiple of eight. These four
    // bytes are the record's only padding.
    std::size_t totalGlobalMem;
    std::size_t sharedMemPerBlock;
    int regsPerBlock;
    int warpSize;
    std::size_t memPitch;
    int maxThreadsPerBlock;
    // Limits in x, y, z order. A block must meet each of them and also keep its total within
    // maxThreadsPerBlock.
    int maxThreadsDim[3];
    int maxGridSize[3];
    int clockRate;
    std::size_t totalConstMem;
    int major;
    int minor;
    std::size_t textureAlignment;
    std::size_t texturePitchAlignment;
    int deviceOverlap;
    int multiProcessorCount;
    int kernelExecTimeoutEnabled;
    int integrated;
    int canMapHostMemory;
    int computeMode;
    int maxTexture1D;
    int maxTexture1DMipmap;
    int maxTexture1DLinear;
    int maxTexture2D[2];
    int maxTexture2DMipmap[2];
    // Width, height and pitch, unlike the 3D limits, which are width, height and depth.
    int maxTexture2DLinear[3];
    int maxTexture2DGather[2];
    int maxTexture3D[3];
    int maxTexture3DAlt[3];
    int maxTextureCubemap;
    int maxTexture1DLayered[2];
    int maxTexture2DLayered[3];
    int maxTextureCubemapLayered[2];
    int maxSurface1D;
    int maxSurface2D[2];
    int maxSurface3D[3];
    int maxSurface1DLayered[2];
    int maxSurface2DLayered[3];
    int maxSurfaceCubemap;
    int maxSurfaceCubemapLayered[2];
    // Lands on 568 without padding: the ints from deviceOverlap at 384 up to here number 46, or
    // 184 bytes.
    std::size_t surfaceAlignment;
    int concurrentKernels;
    int ECCEnabled;
    int pciBusID;
    int pciDeviceID;
    int pciDomainID;
    int tccDriver;
    int asyncEngineCount;
    int unifiedAddressing;
    int memoryClockRate;
    int memoryBusWidth;
    int l2CacheSize;
    int persistingL2CacheMaxSize;
    int maxThreadsPerMultiProcessor;
    int streamPrioritiesSupported;
    int globalL1CacheSupported;
    int localL1CacheSupported;
    std::size_t sharedMemPerMultiprocessor;
    int regsPerMultiprocessor;
    int managedMemory;
    int isMultiGpuBoard;
    int multiGpuBoardGroupID;
    int hostNativeAtomicSupported;
    int singleToDoublePrecisionPerfRatio;
    int pageableMemoryAccess;
    int concurrentManagedAccess;
    int computePreemptionSupported;
    int canUseHostPointerForRegisteredMem;
    int cooperativeLaunch;
    int cooperativeMultiDeviceLaunch;
    std::size_t sharedMemPerBlockOptin;
    int pageableMemoryAccessUsesHostPageTables;
    int directManagedMemAccessFromHost;
    int maxBlocksPerMultiProcessor;
    int accessPolicyMaxWindowSize;
    std::size_t reservedSharedMemPerBlock;
    int hostRegisterSupported;
    int sparseCudaArraySupported;
    int hostRegisterReadOnlySupported;
    int timelineSemaphoreInteropSupported;
    int memoryPoolsSupported;
    int gpuDirectRDMASupported;
    unsigned int gpuDirectRDMAFlushWritesOptions;
    int gpuDirectRDMAWritesOrdering;
    unsigned int memoryPoolSupportedHandleTypes;
    int deferredMappingCudaArraySupported;
    int ipcEventSupported;
    int clusterLaunch;
    int unifiedFunctionPointers;
    // The three reserved arrays hold 63 ints, the 252 bytes from 780 to the end at 1032. A field
    // carved out of them must shrink them by its own size.
    int reserved2[2];
    int reserved1[1];
    int reserved[60];
};

static_assert(sizeof(cudaDeviceProp) == 1032);
static_assert(alignof(cudaDeviceProp) == 8);
static_assert(offsetof(cudaDeviceProp, memPitch) == 312);
static_assert(offsetof(cudaDeviceProp, maxThreadsPerBlock) == 320);
static_assert(offsetof(cudaDeviceProp, maxThreadsDim) == 324);
// The offset check says only where the field is; this one says that a reader takes a four-byte
// signed value there.
static_assert(std::is_same_v<decltype(cudaDeviceProp::maxThreadsPerBlock), int> &&
              sizeof(int) == 4);
// These properties let C code fill the record directly and keep offsetof well defined.
static_assert(std::is_trivial_v<cudaDeviceProp> && std::is_standard_layout_v<cudaDeviceProp>);

} // namespace devbind::runtime::sys
