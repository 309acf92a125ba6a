// The device-properties record: all zero by default, and the same bytes as the record the
// host interface declares.
#include "devbind/src/runtime/sys/device_prop.h"
#include "host-interface/host_interface.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace devbind::runtime::sys {
namespace {

// The test below copies one record over the other byte for byte, so a difference in size or in the
// field's offset has to stop the build.
static_assert(sizeof(QevDeviceProp) == sizeof(cudaDeviceProp));
static_assert(alignof(QevDeviceProp) == alignof(cudaDeviceProp));
static_assert(offsetof(QevDeviceProp, maxThreadsPerBlock) ==
              offsetof(cudaDeviceProp, maxThreadsPerBlock));

TEST(DeviceProp, TheDefaultRecordIsAllZeroBytes) {
    unsigned char bytes[sizeof(cudaDeviceProp)];
    // Starts from non-zero bytes, so that a byte the initialiser leaves alone is still 0xA5 and
    // fails the check.
    std::memset(bytes, 0xA5, sizeof bytes);
    cudaDeviceProp* record = new (bytes) cudaDeviceProp{};
    EXPECT_TRUE(
        std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(record->maxThreadsPerBlock, 0);
}

TEST(DeviceProp, TheHostsRecordReadsTheSameField) {
    cudaDeviceProp record{};
    record.maxThreadsPerBlock = 640;
    QevDeviceProp host;
    std::memcpy(&host, &record, sizeof host);
    EXPECT_EQ(host.maxThreadsPerBlock, 640);
}

} // namespace
} // namespace devbind::runtime::sys
