/*
 * Keeps a growable array of 32-bit part indices in one block from the runtime's allocator. Single
 * and batched appends pass through grow_for, which at least doubles a full block, while the
 * constructors and resize ask reserve for the exact count. The block is resized and freed with a
 * byte size computed from capacity_, so pointer and capacity must always change together.
 */
#include "qev-challenges/src/hypergraph/solution.h"

#include "rt/allocator.h"
#include "rt/panic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace qev_challenges::hypergraph {

namespace {

constexpr std::size_t kAlign = alignof(std::uint32_t);

// Bytes for n elements; more than the allocator can be asked for is an unrecoverable failure.
std::size_t bytes_for(std::size_t n) {
    if (n > std::numeric_limits<std::ptrdiff_t>::max() / sizeof(std::uint32_t)) {
        rt::panic("capacity overflow", rt::Location::current());
    }
    return n * sizeof(std::uint32_t);
}

} // namespace

PartitionVector::PartitionVector(std::span<const std::uint32_t> values) {
    reserve(values.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!values.empty()) {
        std::memcpy(data_, values.data(), values.size_bytes());
    }
    length_ = values.size();
}

PartitionVector::PartitionVector(std::size_t n, std::uint32_t value) {
    resize(n, value);
}

PartitionVector::PartitionVector(PartitionVector&& other) noexcept
    : capacity_(std::exchange(other.capacity_, 0)), data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)) {}

PartitionVector& PartitionVector::operator=(PartitionVector&& other) noexcept {
    // The old block ends up in the temporary and is freed with it; a self-move gets its own
    // contents back.
    PartitionVector taken(std::move(other));
    std::swap(capacity_, taken.capacity_);
    std::swap(data_, taken.data_);
    std::swap(length_, taken.length_);
    return *this;
}

PartitionVector::~PartitionVector() {
    release();
}

void PartitionVector::release() noexcept {
    if (data_ != nullptr) {
        qev_dealloc(data_, capacity_ * sizeof(std::uint32_t), kAlign);
    }
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
}

void PartitionVector::reserve(std::size_t n) {
    if (n <= capacity_) {
        return;
    }
    const std::size_t bytes = bytes_for(n);
    // The reallocation needs the old block's size, so capacity_ is updated only afterwards.
    data_ = static_cast<std::uint32_t*>(
        data_ == nullptr ? qev_alloc(bytes, kAlign)
                         : qev_realloc(data_, capacity_ * sizeof(std::uint32_t), kAlign, bytes));
    capacity_ = n;
}

void PartitionVector::grow_for(std::size_t n) {
    // The length never exceeds the capacity, so this subtraction cannot wrap.
    if (n <= capacity_ - length_) {
        return;
    }
    // Doubling keeps a run of pushes linear; a growth that would overflow fails in reserve. Both
    // counts are of elements in memory, so their sum fits.
    const std::size_t needed = length_ + n;
    const std::size_t doubled =
        capacity_ > std::numeric_limits<std::size_t>::max() / 2 ? capacity_ + 1 : capacity_ * 2;
    // A first push makes room for 4; appending 10 to a full 4 makes room for 14, not 8.
    reserve(std::max<std::size_t>({needed, doubled, 4}));
}

void PartitionVector::push_back(std::uint32_t value) {
    grow_for(1);
    data_[length_++] = value;
}

void PartitionVector::append(std::span<const std::uint32_t> values) {
    if (values.empty()) {
        return;
    }
    grow_for(values.size());
    std::memcpy(data_ + length_, values.data(), values.size_bytes());
    length_ += values.size();
}

void PartitionVector::resize(std::size_t n, std::uint32_t value) {
    reserve(n);
    // When shrinking, the range is empty and the capacity stays.
    std::fill(data_ + std::min(length_, n), data_ + n, value);
    length_ = n;
}

bool operator==(const PartitionVector& a, const PartitionVector& b) noexcept {
    return std::ranges::equal(a.span(), b.span());
}

} // namespace qev_challenges::hypergraph
