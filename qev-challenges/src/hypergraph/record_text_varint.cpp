/*
 * Turns numbers into seven-bit groups, and groups back into numbers one byte at a time, with the
 * reader's shift telling how far into a number it is.
 */
#include "qev-challenges/src/hypergraph/record_text_varint.h"

namespace qev_challenges::hypergraph {

// 300 gives 0xAC then 0x02; zero still gives one byte.
void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

VarintReader::Step VarintReader::feed(std::uint8_t byte) noexcept {
    // Cleared here rather than on done, so value() stays readable until the next number starts.
    if (shift_ == 0) {
        value_ = 0;
    }
    // The tenth byte may carry only the 64th bit.
    if (shift_ == 63 && byte > 1) {
        return Step::too_large;
    }
    value_ |= std::uint64_t{byte & 0x7Fu} << shift_;
    if ((byte & 0x80) == 0) {
        shift_ = 0;
        return Step::done;
    }
    shift_ += 7;
    return Step::more;
}

} // namespace qev_challenges::hypergraph
