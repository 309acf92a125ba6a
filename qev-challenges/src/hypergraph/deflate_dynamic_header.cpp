/*
 * The constructor does all the work and write() only replays it, so the exact size is known before
 * a bit is sent and the header can be priced against other block types. The two length lists,
 * trimmed of trailing zeros, are joined into one sequence and cut into runs, and the frequencies
 * of the runs' symbols give the code that sends them. bit_count_ is summed over the same runs and
 * lengths that write() walks, so a change to one needs the matching change to the other.
 */
#include "qev-challenges/src/hypergraph/deflate_dynamic_header.h"

#include "qev-challenges/src/hypergraph/deflate_format.h"
#include "qev-challenges/src/hypergraph/deflate_huffman_lengths.h"

#include <algorithm>

namespace qev_challenges::hypergraph::deflate {

namespace {

// Each count is sent less its minimum: 286 literal/length lengths go out as 29, which fits the
// 5-bit field.
constexpr unsigned kMinLiteralLengthCount = 257;
constexpr unsigned kMinDistanceCount = 1;
constexpr unsigned kMinCodeLengthCount = 4;

unsigned repeat_extra_bits(unsigned symbol) {
    return symbol == kRepeatPrevious    ? 2
           : symbol == kRepeatZeroShort ? 3
           : symbol == kRepeatZeroLong  ? 7
                                        : 0;
}

// How many of `lengths` to send: up to the last non-zero one, and no fewer than `least`.
unsigned sent_count(std::span<const std::uint8_t> lengths, unsigned least) {
    unsigned count = static_cast<unsigned>(lengths.size());
    while (count > least && lengths[count - 1] == 0) {
        --count;
    }
    return count;
}

} // namespace

DynamicHeader::DynamicHeader(std::span<const std::uint8_t> literal_length_lengths,
                             std::span<const std::uint8_t> distance_lengths)
    : literal_count_(sent_count(literal_length_lengths, kMinLiteralLengthCount)),
      distance_count_(sent_count(distance_lengths, kMinDistanceCount)) {
    // One sequence for both alphabets, so a run may start in the literal/length lengths and end in
    // the distance lengths.
    std::vector<std::uint8_t> sequence(literal_length_lengths.begin(),
                                       literal_length_lengths.begin() + literal_count_);
    sequence.insert(sequence.end(), distance_lengths.begin(),
                    distance_lengths.begin() + distance_count_);
    // Runs of zeros go in the zero repeats; a run of another length sends the length once,
    // then repeats of it.
    for (std::size_t at = 0; at < sequence.size();) {
        const std::uint8_t length = sequence[at];
        std::size_t run = 1;
        while (at + run < sequence.size() && sequence[at + run] == length) {
            ++run;
        }
        at += run;
        if (length != 0) {
            runs_.push_back({length, 0});
            // The repeats copy the length just sent, so that one leaves the run. Eight 5s become a
            // 5, a repeat of six with extra 3, and a last plain 5 from the loop below.
            --run;
            while (run >= 3) {
                const std::size_t n = std::min<std::size_t>(run, 6);
                runs_.push_back({kRepeatPrevious, static_cast<std::uint8_t>(n - 3)});
                run -= n;
            }
        } else {
            // Zero repeats need no first zero sent. A run of 140 becomes a repeat of 138 with
            // extra 127, then two plain zeros, too few for a short repeat.
            while (run >= 11) {
                const std::size_t n = std::min<std::size_t>(run, 138);
                runs_.push_back({kRepeatZeroLong, static_cast<std::uint8_t>(n - 11)});
                run -= n;
            }
            if (run >= 3) {
                runs_.push_back({kRepeatZeroShort, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
        }
        for (; run > 0; --run) {
            runs_.push_back({length, 0});
        }
    }
    std::vector<std::uint32_t> frequencies(kCodeLengthSymbols, 0);
    for (const Run& run : runs_) {
        ++frequencies[run.symbol];
    }
    // Each of these lengths is sent in 3 bits, so none may exceed 7.
    code_length_lengths_ = limited_code_lengths(frequencies, kMaxCodeLengthCodeLength);
    code_length_codes_ = canonical_codes(code_length_lengths_);
    std::vector<std::uint8_t> in_order(kCodeLengthSymbols);
    for (unsigned i = 0; i < kCodeLengthSymbols; ++i) {
        // Trimming works on the sending order, not the symbol order, because only zeros at the end
        // of that order can be left out.
        in_order[i] = code_length_lengths_[kCodeLengthOrder[i]];
    }
    code_length_count_ = sent_count(in_order, kMinCodeLengthCount);
    // The three counts and 3 bits for each listed length. The 3 bits that open the block are not
    // included.
    bit_count_ = 5 + 5 + 4 + 3 * code_length_count_;
    for (const Run& run : runs_) {
        bit_count_ += code_length_lengths_[run.symbol] + repeat_extra_bits(run.symbol);
    }
}

void DynamicHeader::write(BitWriter& bits) const {
    bits.write(literal_count_ - kMinLiteralLengthCount, 5);
    bits.write(distance_count_ - kMinDistanceCount, 5);
    bits.write(code_length_count_ - kMinCodeLengthCount, 4);
    for (unsigned i = 0; i < code_length_count_; ++i) {
        bits.write(code_length_lengths_[kCodeLengthOrder[i]], 3);
    }
    for (const Run& run : runs_) {
        bits.write(code_length_codes_[run.symbol], code_length_lengths_[run.symbol]);
        bits.write(run.extra, repeat_extra_bits(run.symbol));
    }
}

} // namespace qev_challenges::hypergraph::deflate
