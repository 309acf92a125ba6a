#pragma once
// The other side's lists of an incidence: from each item's list of entries (`offsets` over
// `entries`), each entry's list of the items that name it. Negative entries are skipped.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace qev::module {

struct InvertedIncidence {
    std::vector<std::int32_t> offsets; // highest entry named + 2 values
    std::vector<std::uint32_t> items;
};

inline InvertedIncidence invert_incidence(std::uint32_t num_items, const std::int32_t* offsets,
                                          const std::int32_t* entries) {
    std::int32_t entry_count = 0;
    for (std::int32_t i = offsets[0]; i < offsets[num_items]; ++i)
        entry_count = std::max(entry_count, entries[i] + 1);
    InvertedIncidence inverted;
    inverted.offsets.assign(static_cast<std::size_t>(entry_count) + 1, 0);
    for (std::int32_t i = offsets[0]; i < offsets[num_items]; ++i)
        if (entries[i] >= 0)
            ++inverted.offsets[entries[i] + 1];
    for (std::size_t e = 0; e < static_cast<std::size_t>(entry_count); ++e)
        inverted.offsets[e + 1] += inverted.offsets[e];
    std::vector<std::int32_t> fill(inverted.offsets.begin(), inverted.offsets.end() - 1);
    inverted.items.resize(static_cast<std::size_t>(inverted.offsets.back()));
    for (std::uint32_t item = 0; item < num_items; ++item)
        for (std::int32_t i = offsets[item]; i < offsets[item + 1]; ++i)
            if (entries[i] >= 0)
                inverted.items[fill[entries[i]]++] = item;
    return inverted;
}

} // namespace qev::module
