#pragma once
// What memory that nothing has written yet holds on the stand-in device. A GPU gives fresh
// allocations and a block's dynamic shared memory whatever was there before; the stand-in fills
// them with this pattern, so that a kernel or host step that counts on zeros it never wrote
// goes wrong here as it would on the device. As a 32-bit integer the pattern is a large negative
// value, as a float a large negative one, so a counter or sum started from it stands out.
#include <cstddef>
#include <cstring>

namespace qev::kit {

inline constexpr unsigned char kPoisonByte = 0xDB;

inline void poison(void* bytes, std::size_t count) {
    if (count != 0)
        std::memset(bytes, kPoisonByte, count);
}

} // namespace qev::kit
