// External memory from a memory file: each mapped buffer is a mapping of its own, valid until
// freed; descriptions the driver does not know are refused.
#include "platform/driver/tests/driver_fixture.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace standin::test {
namespace {

// Imports a memory file as external memory, maps ranges of it as device addresses and checks who
// owns what afterwards. A test makes a file, describes it, imports it, maps it and reads bytes
// back through the driver. A successful import takes over the file descriptor, while a failed one
// leaves it with the caller. Mappings live on after the external memory is destroyed and are freed
// one by one. Teardown checks that no external memory is left before the fixture makes its own
// checks.
class MemoryFileTest : public DriverTest {
protected:
    void TearDown() override {
        EXPECT_EQ(control.live().external_memories, 0u);
        DriverTest::TearDown();
    }

    // A memory file of kSize bytes, byte i holding i % 251.
    static int memory_file() {
        const int fd = ::memfd_create("standin-external-memory", MFD_CLOEXEC);
        EXPECT_GE(fd, 0);
        for (std::size_t i = 0; i < kSize; ++i) {
            // The remainder keeps the value within a byte, and a period of 251 does not line up
            // with power-of-two offsets, so a mapping at a wrong page offset would show a
            // different byte.
            const auto byte = static_cast<unsigned char>(i % 251);
            EXPECT_EQ(::write(fd, &byte, 1), 1);
        }
        return fd;
    }

    static CUDA_EXTERNAL_MEMORY_HANDLE_DESC description(int fd) {
        // Zeroing matters: a non-zero reserved word makes the driver refuse the import.
        CUDA_EXTERNAL_MEMORY_HANDLE_DESC d{};
        d.type = CU_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD;
        d.handle.fd = fd;
        d.size = kSize;
        return d;
    }

    CUdeviceptr map(CUexternalMemory memory, std::uint64_t offset, std::uint64_t size) {
        CUDA_EXTERNAL_MEMORY_BUFFER_DESC d{};
        d.offset = offset;
        d.size = size;
        CUdeviceptr address = 0;
        // On failure the test goes on with address 0, as EXPECT does not stop it.
        EXPECT_EQ(api.cuExternalMemoryGetMappedBuffer(&address, memory, &d), CUDA_SUCCESS);
        return address;
    }

    unsigned char byte_at(CUdeviceptr address) {
        unsigned char byte = 0;
        EXPECT_EQ(api.cuMemcpyDtoH_v2(&byte, address, 1), CUDA_SUCCESS);
        return byte;
    }

    // Not a multiple of 4096, so the checks at the end of the file depend on its exact size and
    // not on whole pages.
    static constexpr std::size_t kSize = 10000;
};

TEST_F(MemoryFileTest, MappingsShareTheFileAndOutliveTheExternalMemory) {
    const int fd = memory_file();
    const CUDA_EXTERNAL_MEMORY_HANDLE_DESC d = description(fd);
    CUexternalMemory memory = nullptr;
    ASSERT_EQ(api.cuImportExternalMemory(&memory, &d), CUDA_SUCCESS);
    const CUdeviceptr first = map(memory, 5000, 100);
    const CUdeviceptr second = map(memory, 5000, 100);
    EXPECT_NE(first, second);
    // 5000 is 19 * 251 + 231, so the byte is 231. The offset need not lie on a page boundary.
    EXPECT_EQ(byte_at(first), 5000 % 251);
    // Written through one mapping and read through the other, which shows that both reach the same
    // file bytes.
    ASSERT_EQ(api.cuMemsetD8_v2(first, 0xee, 1), CUDA_SUCCESS);
    EXPECT_EQ(byte_at(second), 0xee);
    // Each mapping counts as an allocation, so both must be freed before teardown.
    EXPECT_EQ(control.live().allocations, 2u);
    EXPECT_EQ(control.live().device_bytes, 0u) << "a file's bytes are not the device's";

    ASSERT_EQ(api.cuDestroyExternalMemory(memory), CUDA_SUCCESS);
    // Cleared so that EBADF can only come from the fcntl call, which shows that the imported
    // descriptor has been closed.
    errno = 0;
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(byte_at(second), 0xee);
    EXPECT_EQ(api.cuMemFree_v2(first), CUDA_SUCCESS);
    EXPECT_EQ(api.cuMemFree_v2(second), CUDA_SUCCESS);
    EXPECT_EQ(api.cuMemFree_v2(second), CUDA_ERROR_INVALID_VALUE);
}

TEST_F(MemoryFileTest, TheDriverRefusesWhatItDoesNotKnow) {
    const int fd = memory_file();
    CUexternalMemory memory = nullptr;
    CUDA_EXTERNAL_MEMORY_HANDLE_DESC d = description(fd);
    d.type = CU_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32;
    EXPECT_EQ(api.cuImportExternalMemory(&memory, &d), CUDA_ERROR_NOT_SUPPORTED);
    d = description(fd);
    d.reserved[3] = 1;
    EXPECT_EQ(api.cuImportExternalMemory(&memory, &d), CUDA_ERROR_INVALID_VALUE);
    d = description(fd);
    // Claims 10001 bytes of a 10000-byte file.
    d.size = kSize + 1;
    EXPECT_EQ(api.cuImportExternalMemory(&memory, &d), CUDA_ERROR_INVALID_VALUE);
    // A failed import leaves the descriptor with its owner.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);

    d = description(fd);
    ASSERT_EQ(api.cuImportExternalMemory(&memory, &d), CUDA_SUCCESS);
    CUDA_EXTERNAL_MEMORY_BUFFER_DESC range{};
    CUdeviceptr address = 0;
    // 9990 + 11 = 10001, one byte past the end; a size of 10 would just fit.
    range.offset = kSize - 10;
    range.size = 11;
    EXPECT_EQ(api.cuExternalMemoryGetMappedBuffer(&address, memory, &range),
              CUDA_ERROR_INVALID_VALUE);
    // An empty range is refused even though its offset lies inside the file.
    range.size = 0;
    EXPECT_EQ(api.cuExternalMemoryGetMappedBuffer(&address, memory, &range),
              CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(api.cuDestroyExternalMemory(memory), CUDA_SUCCESS);
    EXPECT_EQ(api.cuDestroyExternalMemory(memory), CUDA_ERROR_INVALID_HANDLE);
}

} // namespace
} // namespace standin::test
