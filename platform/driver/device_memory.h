#pragma once
// The registry of device allocations. Device memory is host memory: an allocation's device
// address is the address of its bytes, so kernels use it directly.
#include "platform/driver/driver_types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace standin {

struct Context;

struct Allocation {
    std::size_t size = 0;
    Context* context = nullptr;
    // A stream-ordered free has been queued; the bytes go when the stream reaches it.
    bool free_queued = false;
    // Bytes that something else provides (a mapped file); dropping it gives them back, and they
    // count against no device's memory. Null: the registry's own bytes.
    std::shared_ptr<void> backing;
};

class DeviceMemory {
public:
    DeviceMemory() = default;
    DeviceMemory(const DeviceMemory&) = delete;
    DeviceMemory& operator=(const DeviceMemory&) = delete;
    ~DeviceMemory();

    // Zero bytes is invalid value, more than the device has left is out of memory.
    CUresult allocate(std::size_t bytes, Context& owner, std::uint64_t capacity,
                      CUdeviceptr* address);

    // Registers `bytes` at `address` that `backing` provides as an allocation of `owner`.
    void adopt(CUdeviceptr address, std::size_t bytes, Context& owner,
               std::shared_ptr<void> backing);

    // The allocation that starts at `address`, or null.
    Allocation* find_base(CUdeviceptr address);

    // Who asks about an address: work being issued may not use an allocation whose free is
    // queued already; work queued before that free still uses it when it runs.
    enum class Use { issue, run };

    // Whether [address, address + bytes) lies inside one live allocation.
    bool contains(CUdeviceptr address, std::size_t bytes, Use use = Use::issue) const;

    // Whether `address` lies inside a live allocation or just past its end.
    bool points_into(CUdeviceptr address, Use use = Use::issue) const;

    // Gives the bytes of the allocation at `address` back; false when there is none.
    bool release(CUdeviceptr address);

    // Gives back every allocation of `owner`.
    void release_all_of(const Context& owner);

    std::size_t live_count() const { return allocations_.size(); }
    std::uint64_t bytes_in_use() const { return bytes_in_use_; }

private:
    // Gives the bytes of the allocation at `it` back and forgets it.
    std::map<CUdeviceptr, Allocation>::iterator
    give_back(std::map<CUdeviceptr, Allocation>::iterator it);

    const std::pair<const CUdeviceptr, Allocation>* enclosing(CUdeviceptr address) const;

    std::map<CUdeviceptr, Allocation> allocations_;
    std::uint64_t bytes_in_use_ = 0;
};

} // namespace standin
