// The vendor's random-number library, where the toolkit is installed: its host generator fills a
// buffer in host memory through the binding, the same seed giving the same numbers. Skips where
// the toolkit is not installed, or is not of this tree's target.
#include "devbind/src/curand/result/generate.h"
#include "devbind/src/curand/result/generator.h"
#include "devbind/src/curand/sys/entry_points.h"

#include <algorithm>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <vector>

namespace devbind::curand {
namespace {

// A buffer of host memory filled by a fresh host generator of the default kind.
std::vector<float> uniform_from_host_generator(std::uint64_t seed, std::size_t count) {
    sys::curandGenerator_t generator = nullptr;
    EXPECT_EQ(sys::loaded::curandCreateGeneratorHost(&generator, sys::CURAND_RNG_PSEUDO_DEFAULT),
              sys::CURAND_STATUS_SUCCESS);
    std::vector<float> numbers(count, -1.0f);
    EXPECT_TRUE(result::set_seed(generator, seed).is_ok());
    auto filled = result::generate::uniform_f32(generator, numbers.data(), numbers.size());
    EXPECT_TRUE(filled.is_ok()) << filled.err()->describe();
    EXPECT_TRUE(result::destroy_generator(generator).is_ok());
    return numbers;
}

TEST(VendorRandomNumbers, TheHostGeneratorFillsAHostBuffer) {
    if (dlopen(DEVBIND_VENDOR_CURAND, RTLD_LAZY) == nullptr)
        GTEST_SKIP() << "the vendor's random-number library is not installed for this target ("
                     << dlerror() << ")";
    const std::vector<float> numbers = uniform_from_host_generator(1234, 1000);
    // Uniform numbers lie in (0, 1], and a thousand of them are not all alike.
    EXPECT_TRUE(
        std::all_of(numbers.begin(), numbers.end(), [](float x) { return x > 0.0f && x <= 1.0f; }));
    const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
    EXPECT_LT(*low, 0.1f);
    EXPECT_GT(*high, 0.9f);
    EXPECT_EQ(uniform_from_host_generator(1234, 1000), numbers);
    EXPECT_NE(uniform_from_host_generator(4321, 1000), numbers);
}

} // namespace
} // namespace devbind::curand
