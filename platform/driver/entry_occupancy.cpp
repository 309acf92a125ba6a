// Occupancy queries. CPU kernels use no registers or static shared memory of their own, so
// only the block size and the dynamic shared memory limit how many blocks fit.
#include "platform/driver/entry.h"
#include "platform/driver/entry_points.h"

#include <algorithm>

using standin::Call;
using standin::entry;

namespace {

// Finds the attributes of the device on which the function's module was loaded; the current
// context plays no part. The result points into the device's own state and is no copy.
CUresult function_device(Call& call, CUfunction f, const standin::Attributes** attributes) {
    if (!call.state.initialized)
        return CUDA_ERROR_NOT_INITIALIZED;
    const standin::Function* function = call.state.functions.find(f);
    if (!function)
        return CUDA_ERROR_INVALID_HANDLE;
    // As in cuFuncSetAttribute, a registered function is taken to have a registered module, so the
    // result is used without a null test.
    const standin::Module* module = call.state.modules.find(function->module);
    *attributes = &call.state.devices[module->context->device]->attributes;
    return CUDA_SUCCESS;
}

// Blocks of `block_size` threads using `shared` dynamic bytes that fit on one multiprocessor.
int blocks_per_multiprocessor(const standin::Attributes& a, int block_size, std::size_t shared) {
    // Keeps a zero size away from the division below. A block larger than the device allows is no
    // error here: none of them fit.
    if (block_size <= 0 || block_size > a[CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK])
        return 0;
    // The division drops a partial block: with room for 2048 threads, blocks of 768 give 2, not
    // 2.67. The device's cap on blocks then applies.
    int blocks = std::min(a[CU_DEVICE_ATTRIBUTE_MAX_BLOCKS_PER_MULTIPROCESSOR],
                          a[CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_MULTIPROCESSOR] / block_size);
    // Without dynamic shared memory the per-block reserve is not charged either, so only threads
    // and the block cap limit the result.
    if (shared > 0) {
        // Each block costs its request plus the reserve. With 40000 bytes asked, 1000 reserved and
        // 164000 available, 164000 / 41000 gives 4 blocks.
        const std::size_t per_block =
            shared +
            static_cast<std::size_t>(a[CU_DEVICE_ATTRIBUTE_RESERVED_SHARED_MEMORY_PER_BLOCK]);
        const auto by_shared = static_cast<int>(
            static_cast<std::size_t>(a[CU_DEVICE_ATTRIBUTE_MAX_SHARED_MEMORY_PER_MULTIPROCESSOR]) /
            per_block);
        blocks = std::min(blocks, by_shared);
    }
    return blocks;
}

// The function handle is checked before the other arguments. A positive block size beyond the
// device's maximum succeeds with 0 blocks, while zero or a negative size is an error.
CUresult max_active_blocks(Call& call, int* numBlocks, CUfunction func, int blockSize,
                           size_t dynamicSMemSize) {
    const standin::Attributes* a = nullptr;
    if (const CUresult r = function_device(call, func, &a))
        return r;
    if (!numBlocks || blockSize <= 0)
        return CUDA_ERROR_INVALID_VALUE;
    *numBlocks = blocks_per_multiprocessor(*a, blockSize, dynamicSMemSize);
    return CUDA_SUCCESS;
}

// Tries block sizes from the largest down and keeps the one that puts the most threads on a
// multiprocessor. The minimum grid is the number of such blocks that fills every multiprocessor of
// the device. If no size fits, both results are 0 and the call still succeeds.
CUresult max_potential_block_size(Call& call, int* minGridSize, int* blockSize, CUfunction func,
                                  CUoccupancyB2DSize blockSizeToDynamicSMemSize,
                                  size_t dynamicSMemSize, int blockSizeLimit) {
    const standin::Attributes* a = nullptr;
    if (const CUresult r = function_device(call, func, &a))
        return r;
    if (!minGridSize || !blockSize)
        return CUDA_ERROR_INVALID_VALUE;
    const int warp = (*a)[CU_DEVICE_ATTRIBUTE_WARP_SIZE];
    int limit = (*a)[CU_DEVICE_ATTRIBUTE_MAX_THREADS_PER_BLOCK];
    // Zero or a negative limit means that the caller sets none. A positive one can only lower the
    // device's maximum.
    if (blockSizeLimit > 0)
        limit = std::min(limit, blockSizeLimit);
    int best_size = 0;
    int best_threads = 0;
    // The limit itself is tried first, then the whole multiples of a warp below it: a limit of 100
    // with warps of 32 gives 100, 96, 64 and 32. A limit below one warp is the only size tried.
    for (int size = limit; size > 0; size -= (size % warp ? size % warp : warp)) {
        // The callback, when given, replaces dynamicSMemSize and is asked anew for each candidate,
        // since the need may depend on the block size.
        const std::size_t shared =
            blockSizeToDynamicSMemSize ? blockSizeToDynamicSMemSize(size) : dynamicSMemSize;
        const int threads = blocks_per_multiprocessor(*a, size, shared) * size;
        // The strict comparison lets the larger block win a tie: if 2 blocks of 1024 and 4 of 512
        // both give 2048 threads, 1024 stays.
        if (threads > best_threads) {
            // This is a whole multiple of best_size, so the division after the loop gives back the
            // exact number of blocks.
            best_threads = threads;
            best_size = size;
        }
    }
    *blockSize = best_size;
    *minGridSize =
        best_size ? best_threads / best_size * (*a)[CU_DEVICE_ATTRIBUTE_MULTIPROCESSOR_COUNT] : 0;
    return CUDA_SUCCESS;
}

} // namespace

extern "C" CUresult cuOccupancyMaxActiveBlocksPerMultiprocessor(int* numBlocks, CUfunction func,
                                                                int blockSize,
                                                                size_t dynamicSMemSize) {
    return entry(
        __func__,
        [&](Call& call) {
            return max_active_blocks(call, numBlocks, func, blockSize, dynamicSMemSize);
        },
        numBlocks, func, blockSize, dynamicSMemSize);
}

extern "C" CUresult
cuOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(int* numBlocks, CUfunction func, int blockSize,
                                                     size_t dynamicSMemSize, unsigned int flags) {
    return entry(
        __func__,
        [&](Call& call) {
            // Bit 0 is accepted but does not change the result. An unknown flag is refused before
            // the function handle or the driver's state is looked at.
            if (flags & ~1u)
                return CUDA_ERROR_INVALID_VALUE;
            return max_active_blocks(call, numBlocks, func, blockSize, dynamicSMemSize);
        },
        numBlocks, func, blockSize, dynamicSMemSize, flags);
}

extern "C" CUresult cuOccupancyMaxPotentialBlockSize(int* minGridSize, int* blockSize,
                                                     CUfunction func,
                                                     CUoccupancyB2DSize blockSizeToDynamicSMemSize,
                                                     size_t dynamicSMemSize, int blockSizeLimit) {
    return entry(
        __func__,
        [&](Call& call) {
            return max_potential_block_size(call, minGridSize, blockSize, func,
                                            blockSizeToDynamicSMemSize, dynamicSMemSize,
                                            blockSizeLimit);
        },
        minGridSize, blockSize, func, blockSizeToDynamicSMemSize, dynamicSMemSize, blockSizeLimit);
}

extern "C" CUresult
cuOccupancyMaxPotentialBlockSizeWithFlags(int* minGridSize, int* blockSize, CUfunction func,
                                          CUoccupancyB2DSize blockSizeToDynamicSMemSize,
                                          size_t dynamicSMemSize, int blockSizeLimit,
                                          unsigned int flags) {
    return entry(
        __func__,
        [&](Call& call) {
            // The same rule as for the active-block query: bit 0 passes without effect, and any
            // other bit fails before the search starts.
            if (flags & ~1u)
                return CUDA_ERROR_INVALID_VALUE;
            return max_potential_block_size(call, minGridSize, blockSize, func,
                                            blockSizeToDynamicSMemSize, dynamicSMemSize,
                                            blockSizeLimit);
        },
        minGridSize, blockSize, func, blockSizeToDynamicSMemSize, dynamicSMemSize, blockSizeLimit,
        flags);
}

extern "C" CUresult cuOccupancyAvailableDynamicSMemPerBlock(size_t* dynamicSmemSize,
                                                            CUfunction func, int numBlocks,
                                                            int blockSize) {
    return entry(
        __func__,
        [&](Call& call) {
            const standin::Attributes* a = nullptr;
            if (const CUresult r = function_device(call, func, &a))
                return r;
            if (!dynamicSmemSize || numBlocks <= 0 || blockSize <= 0)
                return CUDA_ERROR_INVALID_VALUE;
            // Passing 0 shared bytes asks whether that many blocks fit by threads and block count
            // alone. If they do not, the answer is 0 bytes with success, which also covers a block
            // size above the device's maximum.
            if (blocks_per_multiprocessor(*a, blockSize, 0) < numBlocks) {
                *dynamicSmemSize = 0;
                return CUDA_SUCCESS;
            }
            const std::size_t per_sm = static_cast<std::size_t>(
                (*a)[CU_DEVICE_ATTRIBUTE_MAX_SHARED_MEMORY_PER_MULTIPROCESSOR]);
            const std::size_t reserved = static_cast<std::size_t>(
                (*a)[CU_DEVICE_ATTRIBUTE_RESERVED_SHARED_MEMORY_PER_BLOCK]);
            // An even share, rounded down, less the reserve: 100000 bytes for 3 blocks with 1000
            // reserved gives 33333 - 1000 = 32333.
            std::size_t share = per_sm / static_cast<std::size_t>(numBlocks);
            // Compared before subtracting, because the unsigned difference would wrap to a huge
            // size when the reserve exceeds the share.
            share = share > reserved ? share - reserved : 0;
            // One block may not use more than this however large its share is, which matters when
            // numBlocks is small.
            const auto optin = static_cast<std::size_t>(
                (*a)[CU_DEVICE_ATTRIBUTE_MAX_SHARED_MEMORY_PER_BLOCK_OPTIN]);
            *dynamicSmemSize = std::min(share, optin);
            return CUDA_SUCCESS;
        },
        dynamicSmemSize, func, numBlocks, blockSize);
}
