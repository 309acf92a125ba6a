/*
 * Exercises the three entry points together: blocks are allocated, grown, shrunk and released,
 * with the size and alignment last used passed on at each step.
 */
#include "rt/allocator.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

namespace {

bool aligned(const void* block, std::size_t align) {
    return reinterpret_cast<std::uintptr_t>(block) % align == 0;
}

TEST(SharedAllocator, BlocksKeepTheirAlignmentAndBytesThroughResizes) {
    // Where the C allocator aligns to 16, the first three values take the plain path and 64 and
    // 4096 the one that moves bytes to a new aligned block.
    for (const std::size_t align : {1, 8, 16, 64, 4096}) {
        SCOPED_TRACE(align);
        auto* block = static_cast<unsigned char*>(qev_alloc(100, align));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(aligned(block, align));
        for (int i = 0; i < 100; ++i)
            block[i] = static_cast<unsigned char>(i);

        block = static_cast<unsigned char*>(qev_realloc(block, 100, align, 5000));
        EXPECT_TRUE(aligned(block, align));
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(block[i], i);
        // Touches the last byte of the grown block.
        block[4999] = 1;

        block = static_cast<unsigned char*>(qev_realloc(block, 5000, align, 40));
        EXPECT_TRUE(aligned(block, align));
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(block[i], i);
        qev_dealloc(block, 40, align);
    }
}

TEST(SharedAllocator, ZeroBytesStillGiveABlock) {
    void* block = qev_alloc(0, 1);
    EXPECT_NE(block, nullptr);
    qev_dealloc(block, 0, 1);
}

TEST(SharedAllocatorDeathTest, RequestThatCannotBeMetEndsTheProcessWithAReport) {
    // The call aborts, so it runs in a child process whose standard error is matched.
    EXPECT_DEATH((void)qev_alloc(SIZE_MAX / 2, 8), "memory allocation of [0-9]+ bytes failed");
}

} // namespace
