#include "qev-challenges/src/hypergraph/deflate_huffman_lengths.h"

#include "qev-challenges/src/hypergraph/deflate_bit_writer.h"
#include "qev-challenges/src/hypergraph/deflate_format.h"

#include <algorithm>
#include <array>

namespace qev_challenges::hypergraph::deflate {

namespace {

// Unlimited Huffman lengths of the symbols in `used` (at least two), sorted by ascending
// frequency, ties by symbol. Two queues, leaves and merged nodes, each ascending, so the two
// lightest nodes are always at their fronts; a leaf goes first on a tie, which keeps the tree
// shallow and the result independent of anything but the frequencies.
void huffman_lengths(std::span<const std::uint32_t> frequencies,
                     std::span<const std::uint16_t> used, std::vector<std::uint8_t>& lengths) {
    const std::size_t leaves = used.size();
    // Nodes 0..leaves-1 are the leaves in `used` order, merged nodes follow.
    std::vector<std::uint64_t> weight(2 * leaves - 1);
    std::vector<std::size_t> parent(2 * leaves - 1, 0);
    for (std::size_t i = 0; i < leaves; ++i) {
        weight[i] = frequencies[used[i]];
    }
    std::size_t next_leaf = 0;
    std::size_t next_merged = leaves;
    std::size_t made = leaves;
    const auto take_lightest = [&] {
        if (next_leaf < leaves &&
            (next_merged == made || weight[next_leaf] <= weight[next_merged])) {
            return next_leaf++;
        }
        return next_merged++;
    };
    while (made < 2 * leaves - 1) {
        const std::size_t a = take_lightest();
        const std::size_t b = take_lightest();
        weight[made] = weight[a] + weight[b];
        parent[a] = made;
        parent[b] = made;
        ++made;
    }
    // Parents come after their children, so one pass from the root down gives every depth.
    std::vector<std::uint8_t> depth(2 * leaves - 1, 0);
    for (std::size_t node = 2 * leaves - 2; node-- > 0;) {
        const unsigned d = depth[parent[node]] + 1u;
        depth[node] = static_cast<std::uint8_t>(std::min(d, 255u));
    }
    for (std::size_t i = 0; i < leaves; ++i) {
        lengths[used[i]] = depth[i];
    }
}

// Brings every length to at most `max_length` and the code back to complete. Clamping
// over-subscribes the code; lengthening the longest codes still below the limit pays that back
// at the least cost in bits, lightest symbol first; any slack left is taken up by shortening the
// longest codes, heaviest first.
void limit_lengths(std::span<const std::uint16_t> used, std::vector<std::uint8_t>& lengths,
                   unsigned max_length) {
    // Kraft sum in units of 2^-max_length: complete exactly at `full`.
    const std::uint64_t full = std::uint64_t{1} << max_length;
    std::uint64_t kraft = 0;
    for (const std::uint16_t symbol : used) {
        lengths[symbol] =
            static_cast<std::uint8_t>(std::min<unsigned>(lengths[symbol], max_length));
        kraft += full >> lengths[symbol];
    }
    // `used` is ascending by frequency: the first symbol found is the lightest.
    const auto find = [&](auto fits) {
        const std::uint16_t* best = nullptr;
        for (const std::uint16_t& symbol : used) {
            if (fits(lengths[symbol]) && (best == nullptr || lengths[symbol] > lengths[*best])) {
                best = &symbol;
            }
        }
        return best;
    };
    while (kraft > full) {
        const std::uint16_t* symbol = find([&](unsigned length) { return length < max_length; });
        kraft -= full >> (lengths[*symbol] + 1);
        ++lengths[*symbol];
    }
    while (kraft < full) {
        // The heaviest of the longest: search from the heavy end.
        const std::uint16_t* best = nullptr;
        for (std::size_t i = used.size(); i-- > 0;) {
            if (best == nullptr || lengths[used[i]] > lengths[*best]) {
                best = &used[i];
            }
        }
        kraft += full >> lengths[*best];
        --lengths[*best];
    }
}

} // namespace

std::vector<std::uint8_t> limited_code_lengths(std::span<const std::uint32_t> frequencies,
                                               unsigned max_length) {
    std::vector<std::uint8_t> lengths(frequencies.size(), 0);
    std::vector<std::uint16_t> used;
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        if (frequencies[symbol] > 0) {
            used.push_back(static_cast<std::uint16_t>(symbol));
        }
    }
    // Two codes of length 1 at the least: a lone symbol's partner is the first unused one.
    for (std::uint16_t symbol = 0; used.size() < 2 && symbol < frequencies.size(); ++symbol) {
        if (std::find(used.begin(), used.end(), symbol) == used.end()) {
            used.push_back(symbol);
        }
    }
    std::stable_sort(used.begin(), used.end(), [&](std::uint16_t a, std::uint16_t b) {
        return frequencies[a] < frequencies[b];
    });
    huffman_lengths(frequencies, used, lengths);
    limit_lengths(used, lengths, max_length);
    return lengths;
}

std::vector<std::uint16_t> canonical_codes(std::span<const std::uint8_t> lengths) {
    std::array<std::uint32_t, kMaxCodeLength + 2> count{};
    for (const std::uint8_t length : lengths) {
        ++count[length];
    }
    count[0] = 0;
    std::array<std::uint32_t, kMaxCodeLength + 2> next{};
    std::uint32_t code = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
        code = (code + count[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<std::uint16_t> codes(lengths.size(), 0);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned length = lengths[symbol];
        if (length > 0) {
            codes[symbol] = static_cast<std::uint16_t>(reverse_bits(next[length]++, length));
        }
    }
    return codes;
}

} // namespace qev_challenges::hypergraph::deflate
