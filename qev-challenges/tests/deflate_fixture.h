#pragma once
// What the compression tests share: inputs that reach the encoder's and the decoder's corners,
// and a writer of hand-made streams, symbol by symbol, for what no encoder would write.
#include "qev-challenges/src/hypergraph/adler32.h"
#include "qev-challenges/src/hypergraph/deflate_bit_writer.h"
#include "qev-challenges/src/hypergraph/deflate_format.h"
#include "qev-challenges/src/hypergraph/deflate_huffman_lengths.h"
#include "qev-challenges/src/hypergraph/record_text_varint.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qev_challenges::hypergraph::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes random_bytes(std::size_t n, std::uint32_t seed, unsigned alphabet = 256) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (std::uint8_t& byte : bytes) {
        byte = static_cast<std::uint8_t>(random() % alphabet);
    }
    return bytes;
}

// A real solver's partition of a 10000-hyperedge instance, 9998 nodes in 64 parts.
inline std::vector<std::uint32_t> saved_partition() {
    std::ifstream file(QEV_SOLUTION_FIXTURE);
    std::vector<std::uint32_t> partition;
    std::string item;
    while (std::getline(file, item, ',')) {
        std::istringstream lines(item);
        for (std::string number; std::getline(lines, number);) {
            partition.push_back(static_cast<std::uint32_t>(std::stoul(number)));
        }
    }
    return partition;
}

// The Solution text's serialisation of a partition.
inline Bytes serialised(const std::vector<std::uint32_t>& partition) {
    Bytes bytes;
    append_varint(bytes, partition.size());
    for (const std::uint32_t part : partition) {
        append_varint(bytes, part);
    }
    return bytes;
}

struct NamedInput {
    std::string name;
    Bytes bytes;
};

// Inputs for round trips, each named after the corner it reaches.
inline std::vector<NamedInput> corner_inputs() {
    std::vector<NamedInput> inputs;
    inputs.push_back({"empty", {}});
    inputs.push_back({"one byte", {42}});
    inputs.push_back({"three bytes", {'a', 'b', 'c'}});
    inputs.push_back({"a run at distance 1", Bytes(1000, 'z')});
    inputs.push_back({"runs of exactly the longest match", Bytes(258 * 40 + 1, 7)});
    Bytes every_byte;
    for (int i = 0; i < 256 * 4; ++i) {
        every_byte.push_back(static_cast<std::uint8_t>(i * 37));
    }
    inputs.push_back({"every byte value", every_byte});
    inputs.push_back(
        {"random: stored blocks beyond one block's 65535 bytes", random_bytes(200000, 1)});
    Bytes far = random_bytes(deflate::kWindowSize, 2);
    far.insert(far.end(), far.begin(), far.begin() + 2000);
    inputs.push_back({"a repeat at the longest distance", far});
    inputs.push_back({"skewed symbols: dynamic codes", random_bytes(50000, 3, 5)});
    Bytes blocks;
    for (int i = 0; i < 40000; ++i) {
        blocks.push_back(static_cast<std::uint8_t>(i < 20000 ? i % 3 : 'a' + i % 26));
    }
    inputs.push_back({"many blocks", random_bytes(30000, 4, 64)});
    inputs.back().bytes.insert(inputs.back().bytes.end(), blocks.begin(), blocks.end());
    inputs.push_back({"a real solution's serialisation", serialised(saved_partition())});
    return inputs;
}

// Writes streams by hand: a zlib header, then whatever bits a test asks for.
class StreamWriter {
public:
    StreamWriter() {
        bits_.write_byte(0x78);
        bits_.write_byte(0x01);
    }

    StreamWriter& bits(std::uint32_t value, unsigned count) {
        bits_.write(value, count);
        return *this;
    }
    StreamWriter& block(bool final_block, unsigned type) {
        return bits((final_block ? 1u : 0u) | (type << 1), 3);
    }
    // A symbol of the fixed literal/length or distance code.
    StreamWriter& fixed_symbol(unsigned symbol) {
        const auto lengths = deflate::fixed_literal_length_lengths();
        const auto codes = deflate::canonical_codes(lengths);
        return bits(codes[symbol], lengths[symbol]);
    }
    StreamWriter& fixed_distance(unsigned symbol) {
        return bits(deflate::reverse_bits(symbol, 5), 5);
    }
    // The checksum of `decoded`, after the last block.
    StreamWriter& trailer(const Bytes& decoded) {
        Adler32 checksum;
        checksum.update(decoded);
        bits_.align_to_byte();
        for (int shift = 24; shift >= 0; shift -= 8) {
            bits_.write_byte(static_cast<std::uint8_t>(checksum.value() >> shift));
        }
        return *this;
    }
    Bytes finish() { return std::move(bits_).finish(); }

private:
    deflate::BitWriter bits_;
};

} // namespace qev_challenges::hypergraph::test
