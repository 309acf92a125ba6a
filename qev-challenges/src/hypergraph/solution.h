#pragma once
// The answer to one Challenge: the part index of every node, in node order. The record enforces
// nothing; the evaluation decides whether it fits a Challenge. Where it crosses the host
// interface (the save-solution call) the host reads it as QevSolution, byte for byte, so the
// vector is one of our own with that layout rather than a standard one.
#include "host-interface/host_interface.h"
#include "rt/checked.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace qev_challenges::hypergraph {

// A growable vector of part indices from the shared allocator: capacity, address of the first
// element, length. Empty, it has capacity 0 and owns no storage. Move-only: a copy is made
// explicitly from the span of another one.
class PartitionVector {
public:
    using value_type = std::uint32_t;

    PartitionVector() noexcept = default;
    explicit PartitionVector(std::span<const std::uint32_t> values);
    // n copies of `value`.
    PartitionVector(std::size_t n, std::uint32_t value);

    PartitionVector(PartitionVector&& other) noexcept;
    PartitionVector& operator=(PartitionVector&& other) noexcept;
    PartitionVector(const PartitionVector&) = delete;
    PartitionVector& operator=(const PartitionVector&) = delete;
    ~PartitionVector();

    std::size_t size() const noexcept { return length_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return length_ == 0; }
    // Null while nothing is stored.
    std::uint32_t* data() noexcept { return data_; }
    const std::uint32_t* data() const noexcept { return data_; }
    std::span<std::uint32_t> span() noexcept { return {data_, length_}; }
    std::span<const std::uint32_t> span() const noexcept { return {data_, length_}; }
    std::uint32_t* begin() noexcept { return data_; }
    std::uint32_t* end() noexcept { return data_ + length_; }
    const std::uint32_t* begin() const noexcept { return data_; }
    const std::uint32_t* end() const noexcept { return data_ + length_; }

    // Out of range is an unrecoverable failure.
    std::uint32_t& operator[](std::size_t index) { return rt::checked_index(span(), index); }
    std::uint32_t operator[](std::size_t index) const { return rt::checked_index(span(), index); }

    void push_back(std::uint32_t value);
    // The values at the end, in one copy.
    void append(std::span<const std::uint32_t> values);
    // Room for at least n elements; never shrinks.
    void reserve(std::size_t n);
    // New elements are `value`.
    void resize(std::size_t n, std::uint32_t value = 0);
    // Keeps the storage.
    void clear() noexcept { length_ = 0; }

    friend bool operator==(const PartitionVector& a, const PartitionVector& b) noexcept;

private:
    friend struct SolutionLayout;

    void release() noexcept;
    // Room for `n` more elements, doubling the capacity where that is more.
    void grow_for(std::size_t n);

    std::size_t capacity_ = 0;
    std::uint32_t* data_ = nullptr;
    std::size_t length_ = 0;
};

struct Solution {
    PartitionVector partition;
};

// A record the host reads, or lends, seen as what it is.
inline const QevSolution& to_host(const Solution& solution) noexcept {
    return *reinterpret_cast<const QevSolution*>(&solution);
}
inline const Solution& from_host(const QevSolution& host) noexcept {
    return *reinterpret_cast<const Solution*>(&host);
}

struct SolutionLayout {
    static constexpr bool matches_host() {
        using V = PartitionVector;
        using H = QevSolution;
        return std::is_standard_layout_v<V> && std::is_standard_layout_v<Solution> &&
               sizeof(Solution) == sizeof(H) && alignof(Solution) == alignof(H) &&
               offsetof(Solution, partition) == 0 &&
               offsetof(V, capacity_) == offsetof(H, capacity) &&
               offsetof(V, data_) == offsetof(H, partition) &&
               offsetof(V, length_) == offsetof(H, length) && sizeof(std::size_t) == 8;
    }
};
static_assert(SolutionLayout::matches_host());

} // namespace qev_challenges::hypergraph
