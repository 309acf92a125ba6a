#pragma once
// The constants of the DEFLATE format that the encoder and the decoder share: the alphabets,
// how lengths and distances split into a code and extra bits, the fixed codes, and the order in
// which a dynamic block lists the lengths of its code-length code.
#include <array>
#include <cstdint>

namespace qev_challenges::hypergraph::deflate {

inline constexpr unsigned kEndOfBlock = 256;
// Symbols 286 and 287 (lengths) and 30 and 31 (distances) have fixed codes but never occur.
inline constexpr unsigned kLiteralLengthSymbols = 288;
inline constexpr unsigned kUsableLiteralLengthSymbols = 286;
inline constexpr unsigned kDistanceSymbols = 32;
inline constexpr unsigned kUsableDistanceSymbols = 30;
inline constexpr unsigned kCodeLengthSymbols = 19;

inline constexpr unsigned kMaxCodeLength = 15;
inline constexpr unsigned kMaxCodeLengthCodeLength = 7;

inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kMaxMatch = 258;
inline constexpr unsigned kWindowSize = 32768;
inline constexpr unsigned kMaxStoredLength = 65535;

// Block types, as the two bits after the final-block bit give them.
inline constexpr unsigned kStoredBlock = 0;
inline constexpr unsigned kFixedBlock = 1;
inline constexpr unsigned kDynamicBlock = 2;

// Length symbol 257 + i stands for kLengthBase[i] plus kLengthExtraBits[i] further bits.
inline constexpr std::array<std::uint16_t, 29> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<std::uint8_t, 29> kLengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

inline constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<std::uint8_t, 30> kDistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

inline constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code-length code's three repeat symbols: the previous length 3-6 times, zero 3-10 times,
// zero 11-138 times.
inline constexpr unsigned kRepeatPrevious = 16;
inline constexpr unsigned kRepeatZeroShort = 17;
inline constexpr unsigned kRepeatZeroLong = 18;

inline constexpr std::array<std::uint8_t, kLiteralLengthSymbols> fixed_literal_length_lengths() {
    std::array<std::uint8_t, kLiteralLengthSymbols> lengths{};
    for (unsigned symbol = 0; symbol < kLiteralLengthSymbols; ++symbol) {
        lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    }
    return lengths;
}

inline constexpr std::array<std::uint8_t, kDistanceSymbols> fixed_distance_lengths() {
    std::array<std::uint8_t, kDistanceSymbols> lengths{};
    lengths.fill(5);
    return lengths;
}

// The code (0-28) of a match length from kMinMatch to kMaxMatch.
unsigned length_code(unsigned length);
// The code (0-29) of a distance from 1 to kWindowSize.
unsigned distance_code(unsigned distance);

} // namespace qev_challenges::hypergraph::deflate
