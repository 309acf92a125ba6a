/*
 * Appends a number seven bits at a time, low bits first: 300 becomes AC 02, and 0 one byte.
 */
#include "qev-challenges/src/hypergraph/record_text_varint.h"

namespace qev_challenges::hypergraph {

void append_varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

} // namespace qev_challenges::hypergraph
