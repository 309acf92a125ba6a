#include "qev-challenges/src/hypergraph/deflate_format.h"

#include <algorithm>

namespace qev_challenges::hypergraph::deflate {

namespace {

// The last entry of `bases` that is not above `value`.
template <class Bases>
unsigned code_of(const Bases& bases, unsigned value) {
    const auto after = std::upper_bound(bases.begin(), bases.end(), value);
    return static_cast<unsigned>(after - bases.begin()) - 1;
}

} // namespace

unsigned length_code(unsigned length) {
    return code_of(kLengthBase, length);
}

unsigned distance_code(unsigned distance) {
    return code_of(kDistanceBase, distance);
}

} // namespace qev_challenges::hypergraph::deflate
