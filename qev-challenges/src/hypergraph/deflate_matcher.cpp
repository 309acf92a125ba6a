#include "qev-challenges/src/hypergraph/deflate_matcher.h"

#include "qev-challenges/src/hypergraph/deflate_format.h"

#include <algorithm>
#include <cstddef>

namespace qev_challenges::hypergraph::deflate {

namespace {

constexpr unsigned kHashBits = 15;
constexpr std::size_t kNone = SIZE_MAX;
// How many earlier places a search tries, and a quarter of that once the match in hand is
// already good: the longest search the format's usual maximum effort makes.
constexpr unsigned kMaxChain = 4096;
constexpr unsigned kGoodLength = 32;
// A match of three bytes from further back costs about as many bits as three literals.
constexpr unsigned kFarForShortMatch = 4096;

struct Match {
    unsigned length = 0;
    unsigned distance = 0;
};

class Matcher {
public:
    explicit Matcher(std::span<const std::uint8_t> bytes)
        : bytes_(bytes), head_(std::size_t{1} << kHashBits, kNone), previous_(kWindowSize, kNone) {}

    // Makes `at` findable by later searches; call for every place in order.
    void insert(std::size_t at) {
        if (at + kMinMatch > bytes_.size()) {
            return;
        }
        const std::uint32_t hash = hash_at(at);
        previous_[at % kWindowSize] = head_[hash];
        head_[hash] = at;
    }

    // The longest match for `at` among the places inserted so far, the nearest of equal length;
    // `in_hand` is the length of a match already found for the place before.
    Match longest(std::size_t at, unsigned in_hand) const {
        Match best;
        if (at + kMinMatch > bytes_.size()) {
            return best;
        }
        const std::size_t limit = std::min<std::size_t>(kMaxMatch, bytes_.size() - at);
        unsigned chain = in_hand >= kGoodLength ? kMaxChain / 4 : kMaxChain;
        // Every place on a chain within the window still has its own link: a later place could
        // only have taken its slot from a window or more ahead.
        for (std::size_t candidate = head_[hash_at(at)];
             candidate != kNone && at - candidate <= kWindowSize && chain > 0; --chain) {
            const unsigned length = match_length(candidate, at, limit);
            if (length > best.length) {
                best = {length, static_cast<unsigned>(at - candidate)};
                if (length == limit) {
                    break;
                }
            }
            const std::size_t earlier = previous_[candidate % kWindowSize];
            if (earlier == kNone || earlier >= candidate) {
                break;
            }
            candidate = earlier;
        }
        if (best.length < kMinMatch ||
            (best.length == kMinMatch && best.distance > kFarForShortMatch)) {
            return {};
        }
        return best;
    }

private:
    std::uint32_t hash_at(std::size_t at) const {
        const std::uint32_t word = (std::uint32_t{bytes_[at]} << 16) |
                                   (std::uint32_t{bytes_[at + 1]} << 8) | bytes_[at + 2];
        return (word * 2654435761u) >> (32 - kHashBits);
    }

    unsigned match_length(std::size_t from, std::size_t at, std::size_t limit) const {
        std::size_t length = 0;
        while (length < limit && bytes_[from + length] == bytes_[at + length]) {
            ++length;
        }
        return static_cast<unsigned>(length);
    }

    std::span<const std::uint8_t> bytes_;
    std::vector<std::size_t> head_;
    std::vector<std::size_t> previous_;
};

Token literal(std::uint8_t byte) {
    return {0, byte};
}

Token copy(const Match& match) {
    return {static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance)};
}

} // namespace

std::vector<Token> find_tokens(std::span<const std::uint8_t> bytes) {
    std::vector<Token> tokens;
    Matcher matcher(bytes);
    // A match found for the place before `at`, put off to see whether `at` starts a longer one.
    Match pending;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Match here = matcher.longest(at, pending.length);
        matcher.insert(at);
        if (pending.length > 0 && here.length <= pending.length) {
            // The match from the place before wins; it covers `at` already.
            tokens.push_back(copy(pending));
            const std::size_t end = at - 1 + pending.length;
            while (++at < end) {
                matcher.insert(at);
            }
            pending = {};
            continue;
        }
        if (pending.length > 0) {
            tokens.push_back(literal(bytes[at - 1]));
        }
        if (here.length == kMaxMatch) {
            tokens.push_back(copy(here));
            const std::size_t end = at + here.length;
            while (++at < end) {
                matcher.insert(at);
            }
            pending = {};
            continue;
        }
        if (here.length == 0) {
            tokens.push_back(literal(bytes[at]));
        }
        pending = here;
        ++at;
    }
    if (pending.length > 0) {
        tokens.push_back(copy(pending));
    }
    return tokens;
}

} // namespace qev_challenges::hypergraph::deflate
