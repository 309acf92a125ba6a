/*
 * Backs device memory with host memory: a device address is the host address of its block, and a
 * map ordered by base address tells which allocation an address falls in. Blocks enter through
 * `allocate`, which counts them against the capacity, or through `adopt`, which leaves them
 * uncounted and holds their owner by a shared pointer. Every removal goes through `give_back`,
 * which tells the two kinds apart.
 */
#include "platform/driver/device_memory.h"

#include <cstdlib>

namespace standin {

namespace {
// The real driver aligns every allocation to at least 256 bytes.
constexpr std::size_t kAlignment = 256;
} // namespace

DeviceMemory::~DeviceMemory() {
    for (auto it = allocations_.begin(); it != allocations_.end();)
        it = give_back(it);
}

CUresult DeviceMemory::allocate(std::size_t bytes, Context& owner, std::uint64_t capacity,
                                CUdeviceptr* address) {
    if (bytes == 0)
        return CUDA_ERROR_INVALID_VALUE;
    // Comparing with capacity - bytes avoids a sum that could overflow, and the first test keeps
    // that difference from going below zero. With capacity 100 and 60 in use, 40 fits and 41 does
    // not.
    if (bytes > capacity || bytes_in_use_ > capacity - bytes)
        return CUDA_ERROR_OUT_OF_MEMORY;
    void* memory = nullptr;
    if (posix_memalign(&memory, kAlignment, bytes) != 0)
        return CUDA_ERROR_OUT_OF_MEMORY;
    const auto base = reinterpret_cast<CUdeviceptr>(memory);
    allocations_.emplace(base, Allocation{bytes, &owner, false, nullptr});
    bytes_in_use_ += bytes;
    *address = base;
    return CUDA_SUCCESS;
}

void DeviceMemory::adopt(CUdeviceptr address, std::size_t bytes, Context& owner,
                         std::shared_ptr<void> backing) {
    allocations_.emplace(address, Allocation{bytes, &owner, false, std::move(backing)});
}

std::map<CUdeviceptr, Allocation>::iterator
DeviceMemory::give_back(std::map<CUdeviceptr, Allocation>::iterator it) {
    // Adopted bytes go back when the erased allocation drops its backing.
    if (!it->second.backing) {
        // Mirrors `allocate`: only blocks it made were counted and came from posix_memalign.
        bytes_in_use_ -= it->second.size;
        std::free(reinterpret_cast<void*>(it->first));
    }
    return allocations_.erase(it);
}

Allocation* DeviceMemory::find_base(CUdeviceptr address) {
    const auto it = allocations_.find(address);
    return it == allocations_.end() ? nullptr : &it->second;
}

const std::pair<const CUdeviceptr, Allocation>* DeviceMemory::enclosing(CUdeviceptr address) const {
    // upper_bound gives the first base above the address, so the one before it is the last at or
    // below. With bases 0x1000 and 0x2000, 0x1800 finds 0x1000. The size is not checked here;
    // callers must do that.
    auto it = allocations_.upper_bound(address);
    if (it == allocations_.begin())
        return nullptr;
    --it;
    return &*it;
}

bool DeviceMemory::contains(CUdeviceptr address, std::size_t bytes, Use use) const {
    const auto* found = enclosing(address);
    // An allocation whose free is queued is refused to `Use::issue` but still found for other
    // uses.
    if (!found || (use == Use::issue && found->second.free_queued))
        return false;
    const std::uint64_t offset = address - found->first;
    // The strict test on the offset keeps size - offset from wrapping. In a 256-byte block, offset
    // 200 allows up to 56 bytes.
    return offset < found->second.size && bytes <= found->second.size - offset;
}

bool DeviceMemory::points_into(CUdeviceptr address, Use use) const {
    const auto* found = enclosing(address);
    // Unlike `contains`, this accepts the address one past the end, where offset equals size.
    return found && !(use == Use::issue && found->second.free_queued) &&
           address - found->first <= found->second.size;
}

bool DeviceMemory::release(CUdeviceptr address) {
    // Only the exact base address matches; an address inside a block gives false and releases
    // nothing.
    const auto it = allocations_.find(address);
    if (it == allocations_.end())
        return false;
    give_back(it);
    return true;
}

void DeviceMemory::release_all_of(const Context& owner) {
    for (auto it = allocations_.begin(); it != allocations_.end();) {
        if (it->second.context == &owner) {
            // Erasing invalidates the iterator, so the loop goes on from the one `give_back`
            // returns.
            it = give_back(it);
        } else {
            ++it;
        }
    }
}

} // namespace standin
