// The Challenge record as the host reads it: 392 bytes, the seed at byte 336, then the six
// counts one after another.
#include "qev-challenges/src/hypergraph/challenge.h"

#include <cstring>
#include <gtest/gtest.h>

namespace qev_challenges::hypergraph {
namespace {

// The bytes are laid down by hand at fixed offsets and read back through from_host, so a moved,
// resized or reordered field shows up as a wrong value. The total adds up as 6 × 56 bytes of
// slices = 336, 32 of seed = 368, and 6 × 4 of counts = 392, which is a multiple of 8 and leaves
// no tail padding.
TEST(ChallengeLayout, TheHostSeesTheSeedAndTheCountsAtTheirBytes) {
    EXPECT_EQ(sizeof(Challenge), 392u);
    EXPECT_EQ(alignof(Challenge), 8u);

    alignas(Challenge) std::uint8_t bytes[sizeof(QevChallenge)] = {};
    for (std::size_t i = 0; i < 32; ++i) {
        // Each seed byte gets its own value, 1 to 32, so even a shift by one byte fails the
        // comparison.
        bytes[336 + i] = static_cast<std::uint8_t>(i + 1);
    }
    const std::uint32_t counts[6] = {10, 9, 64, 1, 42, 7};
    std::memcpy(bytes + 368, counts, sizeof counts);

    QevChallenge host;
    std::memcpy(&host, bytes, sizeof host);
    const Challenge& challenge = from_host(host);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(challenge.seed[i], i + 1);
    }
    EXPECT_EQ(challenge.num_hyperedges, 10u);
    EXPECT_EQ(challenge.num_nodes, 9u);
    EXPECT_EQ(challenge.num_parts, 64u);
    EXPECT_EQ(challenge.max_part_size, 1u);
    EXPECT_EQ(challenge.total_connections, 42u);
    EXPECT_EQ(challenge.baseline_connectivity_metric, 7u);
}

TEST(ChallengeLayout, EveryBufferIsAFiftySixByteSliceInFieldOrder) {
    const std::size_t offsets[] = {
        offsetof(QevChallenge, d_hyperedge_sizes), offsetof(QevChallenge, d_hyperedge_offsets),
        offsetof(QevChallenge, d_hyperedge_nodes), offsetof(QevChallenge, d_node_degrees),
        offsetof(QevChallenge, d_node_offsets),    offsetof(QevChallenge, d_node_hyperedges)};
    // The expected offsets run from 0 to 280, and the last slice ends at 336, where the seed
    // begins.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(offsets[i], 56 * i) << "buffer " << i;
    }
    EXPECT_EQ(sizeof(CudaSlice<std::int32_t>), 56u);
}

} // namespace
} // namespace qev_challenges::hypergraph
