/*
 * Estimates the device memory of a generation from its hyperedge count and words the refusal when
 * the count is too small or the estimate exceeds the device.
 */
#include "platform/host/instance_size.h"

namespace qev::host {

namespace {
constexpr std::uint64_t kGenerationBytesPerHyperedge = 1024;
} // namespace

std::uint64_t generation_device_bytes(std::uint32_t num_hyperedges) {
    // Widened before multiplying, since from 4194304 hyperedges on the product no longer fits 32
    // bits; 10000 hyperedges give 10240000 bytes.
    return std::uint64_t{num_hyperedges} * kGenerationBytesPerHyperedge;
}

std::string refusal_of_hyperedge_count(std::uint32_t num_hyperedges, std::uint64_t device_bytes) {
    const std::string count = std::to_string(num_hyperedges);
    if (num_hyperedges < kMinHyperedges)
        return "--hyperedges " + count + ": an instance needs at least " +
               std::to_string(kMinHyperedges) + " hyperedges, one node for each of its parts";
    const std::uint64_t needed = generation_device_bytes(num_hyperedges);
    // An estimate exactly equal to the device's memory is still accepted.
    if (needed > device_bytes)
        return "--hyperedges " + count + ": generating the instance takes about " +
               std::to_string(needed) + " bytes of device memory, more than the device's " +
               std::to_string(device_bytes);
    return "";
}

} // namespace qev::host
