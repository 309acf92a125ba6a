/*
 * Decodes a sequence of DEFLATE blocks from a bit reader into an output window. The run loop reads
 * each block header and picks the stored, fixed or dynamic form; the last two build a pair of
 * Huffman codes and share one symbol loop. Each step returns either nothing or the fault that ends
 * the decoding, and a fault passes straight up to inflate_blocks, which adds the output limit to
 * it. Reader and window carry their state from block to block, so bits must be taken in exactly
 * the order of the format.
 */
#include "qev-challenges/src/hypergraph/deflate_decoder.h"

#include "qev-challenges/src/hypergraph/deflate_huffman_decoder.h"

#include <array>

namespace qev_challenges::hypergraph::deflate {

namespace {

// The outcome of one step: nothing, or the fault that ends the decoding.
using Step = std::optional<InflateFault>;

// Success becomes an empty Step, so a caller can test the result as a condition and enter the
// branch only on a fault.
Step fault_of(OutputStatus status) {
    switch (status) {
    case OutputStatus::ok:
        return std::nullopt;
    case OutputStatus::over_limit:
        return InflateFault::over_limit;
    case OutputStatus::sink_stopped:
        return InflateFault::sink_stopped;
    case OutputStatus::too_far_back:
        return InflateFault::too_far_back;
    }
    // Reached only by a status outside the enumerators, which ends the decoding rather than
    // passing for success.
    return InflateFault::sink_stopped;
}

// A code the decoder can use: complete, or (as for a block whose distances are all the same
// code, or a block with no symbols but its end) a single code of one bit. The bit string that
// the single code leaves out is caught as no_such_code when it occurs.
bool usable(const HuffmanDecoder& code) {
    return code.shape() == CodeShape::complete || code.single_one_bit_code();
}

// Holds references to the reader and the window, so both must outlive it. The blocks share no
// other state: each block builds its codes afresh.
class Inflater {
public:
    Inflater(BitReader& bits, OutputWindow& output) : bits_(bits), output_(output) {}

    Step run() {
        bool final_block = false;
        while (!final_block) {
            const auto header = bits_.read(3);
            if (!header) {
                return InflateFault::input_ends;
            }
            // The lowest bit marks the last block and the two above it give the type: a header of
            // 5, binary 101, is a final block of type 2, the dynamic one.
            final_block = (*header & 1) != 0;
            const Step block = this->block(*header >> 1);
            if (block) {
                return block;
            }
        }
        // The window is finished only after the final block has decoded without a fault, and
        // finishing can still fail, for example when the sink stops.
        return fault_of(output_.finish());
    }

private:
    Step block(std::uint32_t type) {
        switch (type) {
        case kStoredBlock:
            return stored();
        case kFixedBlock:
            return fixed();
        case kDynamicBlock:
            return dynamic();
        default:
            return InflateFault::bad_block_type;
        }
    }

    Step stored() {
        // The length field starts at a byte boundary, so the rest of the byte that held the header
        // is dropped first.
        bits_.align_to_byte();
        const auto length = bits_.read(16);
        const auto complement = bits_.read(16);
        if (!length || !complement) {
            return InflateFault::input_ends;
        }
        // The second field must be the first with its 16 bits inverted: length 5 goes with 0xFFFA.
        // A length of 0 is valid and puts out nothing.
        if ((*length ^ 0xFFFFu) != *complement) {
            return InflateFault::bad_stored_length;
        }
        for (std::uint32_t i = 0; i < *length; ++i) {
            const auto byte = bits_.read(8);
            if (!byte) {
                return InflateFault::input_ends;
            }
            if (const Step put = fault_of(output_.put(static_cast<std::uint8_t>(*byte)))) {
                return put;
            }
        }
        return std::nullopt;
    }

    Step fixed() {
        // The code lengths of a fixed block are given by the format, so nothing is read for them
        // and the tables are computed at compile time.
        static constexpr auto kLiteralLengths = fixed_literal_length_lengths();
        static constexpr auto kDistances = fixed_distance_lengths();
        return symbols(HuffmanDecoder(kLiteralLengths), HuffmanDecoder(kDistances));
    }

    Step dynamic() {
        const auto literal_count = bits_.read(5);
        const auto distance_count = bits_.read(5);
        const auto code_length_count = bits_.read(4);
        if (!literal_count || !distance_count || !code_length_count) {
            return InflateFault::input_ends;
        }
        const unsigned literals = *literal_count + 257;
        const unsigned distances = *distance_count + 1;
        // The five-bit fields can announce up to 288 and 32 codes, more than may be used. Refusing
        // the excess here also keeps total within the lengths array below.
        if (literals > kUsableLiteralLengthSymbols || distances > kUsableDistanceSymbols) {
            return InflateFault::too_many_codes;
        }
        std::array<std::uint8_t, kCodeLengthSymbols> code_length_lengths{};
        // Between 4 and 19 lengths are sent, in the format's own order rather than by symbol.
        // Those not sent stay zero, meaning the symbol has no code.
        for (unsigned i = 0; i < *code_length_count + 4; ++i) {
            const auto length = bits_.read(3);
            if (!length) {
                return InflateFault::input_ends;
            }
            code_length_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(*length);
        }
        const HuffmanDecoder code_length_code(code_length_lengths);
        // Stricter than the test for the other two codes: a single one-bit code is not accepted
        // here.
        if (code_length_code.shape() != CodeShape::complete) {
            return InflateFault::bad_code_length_code;
        }
        // Literal/length and distance lengths form one sequence: a repeat may cross from one
        // to the other.
        std::array<std::uint8_t, kUsableLiteralLengthSymbols + kUsableDistanceSymbols> lengths{};
        const unsigned total = literals + distances;
        for (unsigned at = 0; at < total;) {
            bool ended = false;
            const auto symbol = code_length_code.decode(bits_, ended);
            if (!symbol) {
                // No symbol has two causes, and ended tells them apart: the input ran out, or the
                // bits match no code.
                return ended ? InflateFault::input_ends : InflateFault::no_such_code;
            }
            // Symbols below the first repeat symbol are code lengths themselves and fill one
            // entry.
            if (*symbol < kRepeatPrevious) {
                lengths[at++] = static_cast<std::uint8_t>(*symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            std::optional<std::uint32_t> extra;
            unsigned times = 0;
            if (*symbol == kRepeatPrevious) {
                // The previous length is read from at - 1, so a repeat as the very first symbol
                // has nothing to copy.
                if (at == 0) {
                    return InflateFault::repeat_without_length;
                }
                repeated = lengths[at - 1];
                extra = bits_.read(2);
                times = 3;
            } else if (*symbol == kRepeatZeroShort) {
                extra = bits_.read(3);
                times = 3;
            } else {
                // The longest run of zeros: seven extra bits on a base of 11 give 11 to 138
                // entries.
                extra = bits_.read(7);
                times = 11;
            }
            if (!extra) {
                return InflateFault::input_ends;
            }
            times += *extra;
            // Checked before anything is stored, so a run cannot pass the announced total: with 5
            // entries left, a repeat of 3 plus 3 extra is refused. Subtracting from total is sound
            // because at is below it inside the loop.
            if (times > total - at) {
                return InflateFault::too_many_code_lengths;
            }
            for (unsigned i = 0; i < times; ++i) {
                lengths[at++] = repeated;
            }
        }
        const std::span<const std::uint8_t> all(lengths);
        // At least 257 literal/length codes are announced, so this entry belongs to that code.
        // Without an end symbol the symbol loop could stop only on a fault.
        if (lengths[kEndOfBlock] == 0) {
            return InflateFault::no_end_of_block;
        }
        const HuffmanDecoder literal_length_code(all.first(literals));
        if (!usable(literal_length_code)) {
            return InflateFault::bad_literal_length_code;
        }
        // At least one distance length is always sent, so a block without distances sends a length
        // of zero, and the code count is then 0.
        const HuffmanDecoder distance_code(all.subspan(literals, distances));
        // No distance code at all suits a block of literals only.
        if (distance_code.code_count() > 0 && !usable(distance_code)) {
            return InflateFault::bad_distance_code;
        }
        return symbols(literal_length_code, distance_code);
    }

    // Runs until the end-of-block symbol or a fault. A literal is one symbol; a match is a length
    // symbol, its extra bits, a distance symbol and its extra bits, read in that order.
    Step symbols(const HuffmanDecoder& literal_length_code, const HuffmanDecoder& distance_code) {
        while (true) {
            bool ended = false;
            const auto symbol = literal_length_code.decode(bits_, ended);
            if (!symbol) {
                return ended ? InflateFault::input_ends : InflateFault::no_such_code;
            }
            if (*symbol < kEndOfBlock) {
                if (const Step put = fault_of(output_.put(static_cast<std::uint8_t>(*symbol)))) {
                    return put;
                }
                continue;
            }
            if (*symbol == kEndOfBlock) {
                return std::nullopt;
            }
            const unsigned length_index = *symbol - kEndOfBlock - 1;
            // The fixed code also has codes for symbols past the end of the length table, so the
            // index is checked before either table is used.
            if (length_index >= kLengthBase.size()) {
                return InflateFault::reserved_symbol;
            }
            const auto length_extra = bits_.read(kLengthExtraBits[length_index]);
            const auto distance_symbol = distance_code.decode(bits_, ended);
            // The distance is decoded even when the length's extra bits are missing, so this test
            // comes first and reports the early end ahead of any bad code.
            if (!length_extra || (!distance_symbol && ended)) {
                return InflateFault::input_ends;
            }
            if (!distance_symbol) {
                return InflateFault::no_such_code;
            }
            // The same check for distances: the fixed code can yield symbols that have no entry in
            // the table.
            if (*distance_symbol >= kDistanceBase.size()) {
                return InflateFault::reserved_symbol;
            }
            const auto distance_extra = bits_.read(kDistanceExtraBits[*distance_symbol]);
            if (!distance_extra) {
                return InflateFault::input_ends;
            }
            // The extra bits select within the range that starts at the base. Length symbol 266
            // has index 9 and base 13, so an extra bit of 1 gives 14; distance symbol 4 has base
            // 5, so an extra bit of 1 gives 6. The match is then 14 bytes from 6 bytes back.
            const unsigned length = kLengthBase[length_index] + *length_extra;
            const unsigned distance = kDistanceBase[*distance_symbol] + *distance_extra;
            if (const Step copied = fault_of(output_.copy(distance, length))) {
                return copied;
            }
        }
    }

    BitReader& bits_;
    OutputWindow& output_;
};

} // namespace

// Gives a phrase for a message, not a full sentence. Only over_limit uses the stored limit; the
// other texts are fixed.
std::string InflateError::describe() const {
    switch (fault) {
    case InflateFault::input_ends:
        return "the compressed data ends early";
    case InflateFault::bad_header:
        return "no zlib stream header";
    case InflateFault::preset_dictionary:
        return "a stream that needs a preset dictionary";
    case InflateFault::bad_block_type:
        return "a block of the reserved type 3";
    case InflateFault::bad_stored_length:
        return "a stored block whose length and its complement disagree";
    case InflateFault::too_many_codes:
        return "more literal/length or distance codes than symbols";
    case InflateFault::bad_code_length_code:
        return "a code-length code that is not a complete prefix code";
    case InflateFault::repeat_without_length:
        return "a repeat of the previous code length before any length";
    case InflateFault::too_many_code_lengths:
        return "code lengths beyond the number announced";
    case InflateFault::bad_literal_length_code:
        return "a literal/length code that is not a complete prefix code";
    case InflateFault::no_end_of_block:
        return "a literal/length code without an end-of-block code";
    case InflateFault::bad_distance_code:
        return "a distance code that is not a complete prefix code";
    case InflateFault::no_such_code:
        return "bits that are no code of the block";
    case InflateFault::reserved_symbol:
        return "a reserved length or distance symbol";
    case InflateFault::too_far_back:
        return "a distance beyond the start of the output";
    case InflateFault::over_limit:
        return "decoded size above the limit of " + std::to_string(limit) + " bytes";
    case InflateFault::sink_stopped:
        return "decoded bytes refused by their reader";
    case InflateFault::bad_checksum:
        return "an Adler-32 checksum that does not match the decoded bytes";
    case InflateFault::bytes_after_end:
        return "bytes after the end of the stream";
    }
    return "unknown fault";
}

// Reads the blocks alone, not a zlib header or checksum. On success the reader stands just after
// the last block, possibly inside a byte, so a caller must align it before reading what follows.
// After a fault, output may already have gone to the window.
std::optional<InflateError> inflate_blocks(BitReader& bits, OutputWindow& output) {
    if (const Step fault = Inflater(bits, output).run()) {
        // The limit is filled in for every fault, though only the text for over_limit shows it.
        return InflateError{*fault, output.max_output()};
    }
    return std::nullopt;
}

} // namespace qev_challenges::hypergraph::deflate
