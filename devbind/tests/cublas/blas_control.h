#pragma once
// The stand-in cuBLAS library's control, reset before each test, with the GPU-side metering
// counters read as deltas.
#include "metering/counters.h"
#include "platform/libs/cublas/control_client.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>

namespace devbind::testing {

// The two counters the cuBLAS entry points move, as they stand now.
struct Charges {
    std::uint64_t fuel;
    std::uint64_t signature;

    static Charges now() {
        return {std::atomic_ref<std::uint64_t>(__devbind_fuel_used).load(),
                std::atomic_ref<std::uint64_t>(__devbind_runtime_signature).load()};
    }
    // What was charged since `before`: the fuel added and the constants folded.
    Charges since(const Charges& before) const {
        return {fuel - before.fuel, signature ^ before.signature};
    }
};

class BlasControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(blas) << blas.error();
        blas.reset();
    }
    void TearDown() override { EXPECT_EQ(blas.live(), 0U) << "handles left"; }

    standin_blas::ControlClient blas{"libcublas.so"};
};

} // namespace devbind::testing
