// finalize_kernel run directly through its exported descriptor, as the driver runs it.
#include "platform/driver/kit/kernel_abi.h"
#include "platform/module/gpu_budget_client.h"

#include <cstdint>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iterator>

namespace {

// Each test loads the module file that the budget client is also built from, and dlopen gives one
// shared copy per process, so a budget set through the client is the one the kernel charges.
class FinalizeKernel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(budget) << budget.error();
        module_ = dlopen(QEV_MODULE_FILE, RTLD_NOW);
        ASSERT_NE(module_, nullptr);
        descriptor_ = static_cast<const qev_kernel_descriptor*>(
            dlsym(module_, QEV_KERNEL_SYMBOL_PREFIX "finalize_kernel"));
        ASSERT_NE(descriptor_, nullptr);
    }
    // Runs even after a failed assertion in SetUp, when the module may never have been loaded.
    void TearDown() override {
        if (module_ != nullptr) {
            dlclose(module_);
        }
    }

    struct Verdict {
        std::uint64_t aux;
        std::uint64_t flag;
    };

    // One check as the driver would run it: each parameter points at a device address.
    Verdict check(std::uint64_t amount) const {
        std::uint64_t in = amount, aux = 0, flag = 0;
        // Two levels of indirection: params point at the words, and each word holds the address of
        // a host variable standing in for device memory.
        std::uint64_t* words[] = {&in, &aux, &flag};
        void* params[] = {&words[0], &words[1], &words[2]};
        const qev_kernel_launch launch{{1, 1, 1}, {1, 1, 1}, 0, params, nullptr};
        descriptor_->run(&launch);
        return {aux, flag};
    }

    qev::module::GpuBudgetClient budget{QEV_MODULE_FILE};
    void* module_ = nullptr;
    const qev_kernel_descriptor* descriptor_ = nullptr;
};

TEST_F(FinalizeKernel, TakesThreeDevicePointers) {
    ASSERT_EQ(descriptor_->param_count, 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(descriptor_->params[i].kind, QEV_KERNEL_PARAM_DEVICE_POINTER);
        EXPECT_EQ(descriptor_->params[i].size, 8u);
    }
}

TEST_F(FinalizeKernel, ChargesUntilTheBudgetCannotCoverAnAmount) {
    struct Case {
        const char* what;
        std::uint64_t amount;
        std::uint64_t aux; // what is left
        std::uint64_t flag;
    };
    // The cases share one budget, so their order matters: 100 - 60 leaves 40, and 40 - 40 leaves 0
    // without raising the flag. Charging 1 then raises it, and a later charge of 0 still reports
    // it.
    const Case cases[] = {
        {"nothing to charge", 0, 100, 0},   {"part of the budget", 60, 40, 0},
        {"exactly what is left", 40, 0, 0}, {"nothing to charge at zero", 0, 0, 0},
        {"one unit more", 1, 0, 1},         {"exhaustion sticks", 0, 0, 1},
    };
    budget.set(100);
    for (const Case& c : cases) {
        const Verdict verdict = check(c.amount);
        EXPECT_EQ(verdict.aux, c.aux) << c.what;
        EXPECT_EQ(verdict.flag, c.flag) << c.what;
        // The amount is recorded even when the charge is refused, as with the 1 asked of an empty
        // budget.
        EXPECT_EQ(budget.last_fuel(), c.amount) << c.what;
    }
    EXPECT_EQ(budget.checks(), std::size(cases));
}

TEST_F(FinalizeKernel, ANewBudgetClearsExhaustionAndTheCounts) {
    budget.set(5);
    EXPECT_EQ(check(6).flag, 1u);
    budget.set(10);
    EXPECT_EQ(budget.checks(), 0u);
    EXPECT_EQ(budget.last_fuel(), 0u);
    // The same 6 that exceeded a budget of 5 fits in 10, leaving 4.
    EXPECT_EQ(check(6).flag, 0u);
    EXPECT_EQ(budget.remaining(), 4u);
}

} // namespace
