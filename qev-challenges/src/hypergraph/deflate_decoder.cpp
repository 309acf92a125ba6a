/*
 * Decodes a run of DEFLATE blocks from a BitReader into an OutputWindow and reports the fault that
 * stopped it, if any. inflate_blocks builds an Inflater, whose run reads a three-bit header per
 * block and hands the block to the stored, fixed or dynamic path; the last two end in the same
 * symbol loop with different code tables. The steps share one reader and one window, so each must
 * leave the reader exactly after the bits it used. A false result travels straight up, and the
 * fault recorded with it is read only then.
 */
#include "qev-challenges/src/hypergraph/deflate_decoder.h"

#include "qev-challenges/src/hypergraph/deflate_huffman_decoder.h"

#include <cstring>

namespace qev_challenges::hypergraph::deflate {

namespace {

// Call it only with a status other than ok: ok has no fault of its own and would come out as
// sink_stopped.
InflateFault fault_of(OutputStatus status) {
    switch (status) {
    case OutputStatus::over_limit:
        return InflateFault::over_limit;
    case OutputStatus::too_far_back:
        return InflateFault::too_far_back;
    case OutputStatus::ok:
    case OutputStatus::sink_stopped:
        break;
    }
    return InflateFault::sink_stopped;
}

// A code the decoder can use: complete, or (as for a block whose distances are all the same
// code, or a block with no symbols but its end) a single code of one bit. The bit string that
// the single code leaves out is caught as no_such_code when it occurs.
bool usable(const HuffmanDecoder& code) {
    return code.shape() == CodeShape::complete || code.single_one_bit_code();
}

// What the symbol loop reads of a code, fetched once a block.
struct CodeTable {
    const HuffmanDecoder* code;
    const HuffmanDecoder::Entry* entries;
    std::uint32_t mask;
};

// The result points into `code`, so the decoder must outlive it. The fixed decoders are constants
// of the program, and dynamic keeps its own as locals until the call that uses them returns.
constexpr CodeTable table_of(const HuffmanDecoder& code) {
    return {&code, code.table(), code.table_mask()};
}

constexpr auto kFixedLiteralLengthLengths = fixed_literal_length_lengths();
constexpr auto kFixedDistanceLengths = fixed_distance_lengths();
// The fixed codes are constants: built by the compiler, not by every block that uses them.
constexpr HuffmanDecoder kFixedLiteralLengthCode(kFixedLiteralLengthLengths);
constexpr HuffmanDecoder kFixedDistanceCode(kFixedDistanceLengths);
constexpr CodeTable kFixedLiteralLengths = table_of(kFixedLiteralLengthCode);
constexpr CodeTable kFixedDistances = table_of(kFixedDistanceCode);

// The format's tables as plain arrays, which the loops index without a call.
constexpr const std::uint16_t* kLengthBaseOf = kLengthBase.data();
constexpr const std::uint8_t* kLengthExtraBitsOf = kLengthExtraBits.data();
constexpr const std::uint16_t* kDistanceBaseOf = kDistanceBase.data();
constexpr const std::uint8_t* kDistanceExtraBitsOf = kDistanceExtraBits.data();
constexpr const std::uint8_t* kCodeLengthOrderOf = kCodeLengthOrder.data();
constexpr unsigned kLengthCodes = kLengthBase.size();
constexpr unsigned kDistanceCodes = kDistanceBase.size();

// The steps return false at a fault, which fail records. The bits and the output are worked on
// in place, without calls where the data leaves a choice: in metered code a call costs more
// than decoding a symbol, and a block of nothing must cost next to nothing.
class Inflater {
public:
    Inflater(BitReader& bits, OutputWindow& output) : bits_(bits), output_(output) {}

    bool run() {
        BitReader& in = bits_;
        bool final_block = false;
        while (!final_block) {
            // Taken in place: a block may be no more than its header and an end.
            if (in.count < 3 && !in.ensure(3)) {
                return fail(InflateFault::input_ends);
            }
            // The lowest bit marks the last block and the two above it give the type: header bits
            // 101 (5) are a last block, 5 & 1 = 1, of type 5 >> 1 = 2, dynamic.
            const auto header = static_cast<unsigned>(in.bits & 7);
            in.bits >>= 3;
            in.count -= 3;
            final_block = (header & 1) != 0;
            bool read = false;
            switch (header >> 1) {
            case kStoredBlock:
                read = stored();
                break;
            case kFixedBlock:
                read = symbols(kFixedLiteralLengths, kFixedDistances);
                break;
            case kDynamicBlock:
                read = dynamic();
                break;
            default:
                return fail(InflateFault::bad_block_type);
            }
            if (!read) {
                return false;
            }
        }
        // Reached only after the last block has decoded in full; after a fault the window is left
        // unfinished. Finishing can itself fail, so its status counts like any other.
        const OutputStatus finished = output_.finish();
        return finished == OutputStatus::ok || fail(fault_of(finished));
    }

    InflateFault fault() const noexcept { return fault_; }

private:
    // Returns false so that a step can record its fault and leave in one statement. Callers pass
    // the false on without calling it again, which keeps the fault that came first.
    bool fail(InflateFault fault) {
        fault_ = fault;
        return false;
    }

    // The next `n` bits into `value`.
    bool take(unsigned n, std::uint32_t& value) {
        return bits_.read(n, value) || fail(InflateFault::input_ends);
    }

    bool stored() {
        BitReader& in = bits_;
        OutputWindow& out = output_;
        // The length field starts at the next byte boundary, and read_bytes below needs that
        // boundary too. Up to four data bytes may already be read ahead after the 32 bits are
        // taken; read_bytes delivers those first.
        in.align_to_byte();
        if (in.count < 32 && !in.ensure(32)) {
            return fail(InflateFault::input_ends);
        }
        auto length = static_cast<std::uint32_t>(in.bits & 0xFFFF);
        const auto complement = static_cast<std::uint32_t>((in.bits >> 16) & 0xFFFF);
        in.bits >>= 32;
        in.count -= 32;
        // The second field is the first with all 16 bits flipped: length 5 comes with 0xFFFA. A
        // length of 0 is valid and skips the loop, so it asks for no room.
        if ((length ^ 0xFFFFu) != complement) {
            return fail(InflateFault::bad_stored_length);
        }
        while (length > 0) {
            if (out.next == out.room_end) {
                const OutputStatus room = out.make_room(1);
                if (room != OutputStatus::ok) {
                    return fail(fault_of(room));
                }
            }
            const auto room = static_cast<std::size_t>(out.room_end - out.next);
            // One read may fall short of both the length and the room, since it ends with the
            // source's piece; the loop then goes on. Both limits are above 0 here, so a result of
            // 0 can only mean that the input has ended.
            const std::size_t read = in.read_bytes(out.next, length < room ? length : room);
            if (read == 0) {
                return fail(InflateFault::input_ends);
            }
            out.next += read;
            length -= static_cast<std::uint32_t>(read);
        }
        return true;
    }

    bool dynamic() {
        std::uint32_t counts = 0;
        if (!take(14, counts)) {
            return false;
        }
        // Each field holds a count less its minimum: all 14 bits zero mean 257 literal/length, 1
        // distance and 4 code-length lengths. At least 257 literal/length entries means that the
        // end-of-block symbol, 256, has a place among them.
        const unsigned literals = (counts & 0x1F) + 257;
        const unsigned distances = ((counts >> 5) & 0x1F) + 1;
        const unsigned code_length_count = (counts >> 10) + 4;
        // This also bounds the sum of the two counts by the size of `lengths` below, which
        // code_lengths fills without knowing the array's size.
        if (literals > kUsableLiteralLengthSymbols || distances > kUsableDistanceSymbols) {
            return fail(InflateFault::too_many_codes);
        }
        std::uint8_t code_length_lengths[kCodeLengthSymbols]{};
        for (unsigned i = 0; i < code_length_count; ++i) {
            std::uint32_t length = 0;
            if (!take(3, length)) {
                return false;
            }
            // The lengths arrive in the format's own order, not by symbol. Symbols whose length is
            // not sent keep 0, which means that they have no code.
            code_length_lengths[kCodeLengthOrderOf[i]] = static_cast<std::uint8_t>(length);
        }
        const HuffmanDecoder code_length_code(code_length_lengths);
        // Stricter than usable: code_lengths takes its table entries as they are, so every bit
        // pattern must lead to a code. A single one-bit code is refused here.
        if (code_length_code.shape() != CodeShape::complete) {
            return fail(InflateFault::bad_code_length_code);
        }
        // Literal/length and distance lengths form one sequence: a repeat may cross from one
        // to the other.
        std::uint8_t lengths[kUsableLiteralLengthSymbols + kUsableDistanceSymbols]{};
        if (!code_lengths(table_of(code_length_code), lengths, literals + distances)) {
            return false;
        }
        // Without a code for this symbol the symbol loop could end only in a fault, so the block
        // is refused before its decoders are built.
        if (lengths[kEndOfBlock] == 0) {
            return fail(InflateFault::no_end_of_block);
        }
        const HuffmanDecoder literal_length_code(std::span(lengths, literals));
        if (!usable(literal_length_code)) {
            return fail(InflateFault::bad_literal_length_code);
        }
        // The distance lengths follow directly after the `literals` entries in the shared
        // sequence.
        const HuffmanDecoder distance_code(std::span(lengths + literals, distances));
        // No distance code at all suits a block of literals only.
        if (distance_code.code_count() > 0 && !usable(distance_code)) {
            return fail(InflateFault::bad_distance_code);
        }
        return symbols(table_of(literal_length_code), table_of(distance_code));
    }

    // `total` code lengths into `lengths`, in the complete code-length code `code`, whose codes
    // are all in its table.
    bool code_lengths(const CodeTable& code, std::uint8_t* lengths, unsigned total) {
        BitReader& in = bits_;
        for (unsigned at = 0; at < total;) {
            if (in.count < kMaxCodeLengthCodeLength) {
                // The result is ignored on purpose: near the end of the input fewer bits may still
                // hold the whole code. The bits above `count` are zero, so the lookup is valid,
                // and the comparison with `count` decides whether the code was really there.
                in.ensure(kMaxCodeLengthCodeLength);
            }
            const HuffmanDecoder::Entry entry = code.entries[in.bits & code.mask];
            if (entry.length > in.count) {
                return fail(InflateFault::input_ends);
            }
            in.bits >>= entry.length;
            in.count -= entry.length;
            const unsigned symbol = entry.symbol;
            if (symbol < kRepeatPrevious) {
                lengths[at++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            // These starting values serve the long run of zeros: 11 plus a 7-bit number, so 11 to
            // 138. The branches change them for the other two repeats: the previous length 3 to 6
            // times, or 3 to 10 zeros.
            std::uint8_t repeated = 0;
            unsigned extra_bits = 7;
            unsigned times = 11;
            if (symbol == kRepeatPrevious) {
                if (at == 0) {
                    return fail(InflateFault::repeat_without_length);
                }
                // Just past the literal/length part this is the last literal/length code's length,
                // since the sequence is read as one.
                repeated = lengths[at - 1];
                extra_bits = 2;
                times = 3;
            } else if (symbol == kRepeatZeroShort) {
                extra_bits = 3;
                times = 3;
            }
            std::uint32_t extra = 0;
            if (!take(extra_bits, extra)) {
                return false;
            }
            times += extra;
            // `at` is below `total` here, so the subtraction cannot wrap. With 258 lengths in all
            // and 250 read, 8 places are left and a run of 11 is refused before anything is
            // written.
            if (times > total - at) {
                return fail(InflateFault::too_many_code_lengths);
            }
            std::memset(lengths + at, repeated, times);
            at += times;
        }
        return true;
    }

    // The symbol of the next code: from the table where it holds the code, which it nearly
    // always does, else a bit at a time.
    bool next_symbol(const CodeTable& code, unsigned& symbol) {
        BitReader& in = bits_;
        // As in code_lengths, too few bits are no fault yet: the last code of the input may be
        // shorter than the longest possible one.
        if (in.count < kMaxCodeLength) {
            in.ensure(kMaxCodeLength);
        }
        const HuffmanDecoder::Entry entry = code.entries[in.bits & code.mask];
        // A length of 0 means that the table does not hold the code. A length above `count` means
        // that the match rests on the zeros beyond the input's end; decode then settles which
        // fault it is.
        if (entry.length != 0 && entry.length <= in.count) {
            in.bits >>= entry.length;
            in.count -= entry.length;
            symbol = entry.symbol;
            return true;
        }
        bool ended = false;
        // `ended` separates the two failures: the input ran out within a code, or the bits match
        // no code of the block.
        const auto decoded = code.code->decode(bits_, ended);
        if (!decoded) {
            return fail(ended ? InflateFault::input_ends : InflateFault::no_such_code);
        }
        symbol = *decoded;
        return true;
    }

    // Decodes symbols until the end-of-block one. Those below it are literal bytes; those above it
    // start a match, read in the fixed order of length code, length extra bits, distance code,
    // distance extra bits.
    bool symbols(const CodeTable& literal_lengths, const CodeTable& distances) {
        OutputWindow& out = output_;
        while (true) {
            unsigned symbol = 0;
            if (!next_symbol(literal_lengths, symbol)) {
                return false;
            }
            if (symbol < kEndOfBlock) {
                if (out.next == out.room_end) {
                    const OutputStatus room = out.make_room(1);
                    if (room != OutputStatus::ok) {
                        return fail(fault_of(room));
                    }
                }
                *out.next++ = static_cast<std::uint8_t>(symbol);
                continue;
            }
            if (symbol == kEndOfBlock) {
                return true;
            }
            // Symbol 257 becomes index 0. DEFLATE's fixed code also has codes for 286 and 287,
            // which stand for no length; the check keeps their indexes out of the tables.
            const unsigned length_index = symbol - kEndOfBlock - 1;
            if (length_index >= kLengthCodes) {
                return fail(InflateFault::reserved_symbol);
            }
            std::uint32_t length_extra = 0;
            unsigned distance_symbol = 0;
            // The order of the two operands matters: the length's extra bits come before the
            // distance code in the stream, and `||` reads them first.
            if (!take(kLengthExtraBitsOf[length_index], length_extra) ||
                !next_symbol(distances, distance_symbol)) {
                return false;
            }
            // The five-bit fixed distance codes can also give 30 and 31, which have no entry in
            // the distance tables.
            if (distance_symbol >= kDistanceCodes) {
                return fail(InflateFault::reserved_symbol);
            }
            std::uint32_t distance_extra = 0;
            if (!take(kDistanceExtraBitsOf[distance_symbol], distance_extra)) {
                return false;
            }
            // Each value is a base plus its extra bits: length symbol 265 has base 11 and one
            // extra bit, so an extra of 1 gives 12; distance symbol 4 has base 5 and one extra
            // bit, so 1 gives 6.
            const OutputStatus copied = out.copy(kDistanceBaseOf[distance_symbol] + distance_extra,
                                                 kLengthBaseOf[length_index] + length_extra);
            if (copied != OutputStatus::ok) {
                return fail(fault_of(copied));
            }
        }
    }

    BitReader& bits_;
    OutputWindow& output_;
    // Meaningful only after run has returned false; until a step fails it holds this starting
    // value, which says nothing.
    InflateFault fault_ = InflateFault::input_ends;
};

} // namespace

// Only the over_limit text uses `limit`. A value without a case falls through to the last return.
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

// Starts at the reader's current bit and stops right after the last block, perhaps within a byte
// and with later bytes already read ahead. Whatever follows the blocks must therefore be read
// through the same BitReader, after align_to_byte. On a fault, the window may already have taken
// in part of the output.
std::optional<InflateError> inflate_blocks(BitReader& bits, OutputWindow& output) {
    Inflater inflater(bits, output);
    if (!inflater.run()) {
        return InflateError{inflater.fault(), output.max_output()};
    }
    return std::nullopt;
}

} // namespace qev_challenges::hypergraph::deflate
