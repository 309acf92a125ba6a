// External memory: an anonymous memory file imported into a context and mapped as device
// memory. The import owns the descriptor until the driver has it, so every failed import closes
// it; after a successful one it stays open until the external memory is destroyed.
#include "devbind/src/driver/result/external_memory.h"
#include "devbind/src/driver/result/memory.h"
#include "devbind/src/driver/safe/external_memory.h"
#include "devbind/tests/driver_extras_fixture.h"
#include "rt/tests/catch_panic.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gmock/gmock.h>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace devbind::driver::safe::test {
namespace {

using test::PrintTo;

// F_GETFD only reads the descriptor's flags, so the probe changes nothing. It asks about the
// number, not the file: a number that was closed and then handed out again would count as open.
bool is_open(int fd) {
    errno = 0;
    return ::fcntl(fd, F_GETFD) != -1;
}

// Insists on EBADF, so an fcntl that fails for another reason does not pass as closed. Call it
// before anything else opens a descriptor, since the kernel hands out the lowest free number and
// could reuse this one.
bool is_closed(int fd) {
    errno = 0;
    return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Base of the suites below. The tests hand each descriptor to an import and from then on use the
// number only for probes and for reading the file; they must not close it themselves, as the
// external memory does that.
class ExternalMemoryTest : public ExtrasTest {
protected:
    void SetUp() override {
        ExtrasTest::SetUp();
        context = new_context();
    }

    // Undoes SetUp in reverse: the context reference is dropped while the base fixture is still
    // up.
    void TearDown() override {
        context.reset();
        ExtrasTest::TearDown();
    }

    // A memory file of `size` bytes holding pattern(i) at byte i.
    static int pattern_file(std::size_t size) {
        const int fd = ::memfd_create("external-memory-test", MFD_CLOEXEC);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        const std::vector<unsigned char> bytes = pattern(0, size);
        // This one write also sets the file's length, which starts at 0. The import of kSize + 1
        // bytes counts on the file being exactly kSize long, so a short write has to show up here.
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(size));
        return fd;
    }

    // The bytes for file offsets start to end - 1, computed from the absolute offset. The i / 251
    // term breaks the 256-byte cycle of i * 7, so 4096-byte blocks differ: offset 0 gives 0, while
    // offset 4096 gives 28672 + 16, which is 16 modulo 256. A mapping that begins at the wrong
    // block is therefore noticed.
    static std::vector<unsigned char> pattern(std::size_t start, std::size_t end) {
        std::vector<unsigned char> bytes;
        for (std::size_t i = start; i < end; ++i) {
            bytes.push_back(static_cast<unsigned char>(i * 7 + i / 251));
        }
        return bytes;
    }

    // For tests where the import itself must succeed; an error makes unwrap fail at once. The
    // result owns `fd`.
    ExternalMemory import(int fd, std::uint64_t size) {
        return import_external_memory(*context, fd, size).unwrap();
    }

    // Copies the whole mapping to the host through the raw driver call, which makes no bind of its
    // own, so a context must already be current on the thread.
    static std::vector<unsigned char> read_back(const MappedBuffer& buffer) {
        std::vector<unsigned char> bytes(buffer.len());
        EXPECT_EQ(sys::loaded::cuMemcpyDtoH_v2(bytes.data(), buffer.device_ptr(), bytes.size()), 0);
        return bytes;
    }

    CountedRef<CudaContext> context;
};

// 12388 bytes: three blocks of 4096 and 100 more, so the end of the file falls inside a block.
constexpr std::size_t kSize = 3 * 4096 + 100;

// `start` is included and `end` is not, so the mapped length is end - start.
struct RangeCase {
    const char* name;
    std::size_t start, end;
};

// The middle row runs from 4097 to 8205, which is 4108 bytes with neither end on a 4096 boundary.
// The last row maps the 7 bytes from 12381 to 12388: an end equal to the size is accepted, while
// kBounds below has the first value that is not.
const RangeCase kRanges[] = {
    {"everything", 0, kSize},
    {"an unaligned middle", 4097, 2 * 4096 + 13},
    {"a range ending exactly at the size", kSize - 7, kSize},
};

class MappedRange : public ExternalMemoryTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(MappedRange, ReadsBackThePatternThroughACopy) {
    const RangeCase& row = GetParam();
    const int fd = pattern_file(kSize);
    // map_range is called on a temporary and takes the external memory over. The buffer then keeps
    // it alive, so the mapping outlasts this statement.
    MappedBuffer buffer = import(fd, kSize).map_range(row.start, row.end).unwrap();
    EXPECT_EQ(buffer.len(), row.end - row.start);
    // The expected bytes depend on row.start, so a mapping that ignored the offset would fail: at
    // 4097 the first byte is 23, at 0 it is 0.
    EXPECT_EQ(read_back(buffer), pattern(row.start, row.end));
}

INSTANTIATE_TEST_SUITE_P(Ranges, MappedRange, ::testing::ValuesIn(kRanges), kRowName);

TEST_F(ExternalMemoryTest, MapAllCoversTheImportedSizeAndWritesReachTheFile) {
    const int fd = pattern_file(kSize);
    MappedBuffer buffer = import(fd, kSize).map_all().unwrap();
    ASSERT_EQ(buffer.len(), kSize);
    EXPECT_EQ(read_back(buffer), pattern(0, kSize));

    // Neighbouring pattern bytes almost always differ by 7, so sixteen equal bytes cannot have
    // been in the file before the copy.
    const std::vector<unsigned char> ones(16, 0x11);
    ASSERT_EQ(sys::loaded::cuMemcpyHtoD_v2(buffer.device_ptr() + 5000, ones.data(), ones.size()),
              0);
    std::vector<unsigned char> in_file(ones.size());
    // Reads through the descriptor, not the mapping, which shows that both reach the same memory.
    // pread takes its own offset, so the file position left at the end by pattern_file does not
    // matter.
    ASSERT_EQ(::pread(fd, in_file.data(), in_file.size(), 5000), 16);
    EXPECT_EQ(in_file, ones);
}

TEST_F(ExternalMemoryTest, TheDescriptorStaysOpenUntilTheExternalMemoryIsReleased) {
    const int fd = pattern_file(kSize);
    // Held in an optional so that the release can be triggered in the middle of the test.
    std::optional<MappedBuffer> buffer = import(fd, kSize).map_all().unwrap();
    EXPECT_TRUE(is_open(fd));
    EXPECT_EQ(buffer->external_memory().file_descriptor(), fd);
    buffer.reset();
    EXPECT_TRUE(is_closed(fd));
}

// Every way an import can fail, and what the driver saw of it.
struct FailedImportCase {
    const char* name;
    // Runs after the file is made and before the trace is cleared, so what it does never appears
    // in `calls`.
    std::function<void(const standin::ControlClient&, const CudaContext&)> arrange;
    // The size claimed at the import; the file itself is kSize bytes long in each row.
    std::uint64_t size;
    std::uint32_t code;
    Calls calls;
};

// Rows follow the order of the steps. A pending error is returned by the bind before it calls the
// driver, hence the empty list; a failed bind stops short of the import; the last two reach
// cuImportExternalMemory. The final row injects nothing: claiming 12389 bytes of a 12388-byte file
// is refused by the driver with code 1.
const FailedImportCase kFailedImports[] = {
    {"a pending sticky error",
     [](const auto&, const CudaContext& c) { c.record_error(DriverError(700u)); },
     kSize,
     700,
     {}},
    {"a failed bind",
     [](const auto& control, const auto&) {
         // The first cuCtxGetCurrent from here on fails with 201. A failed ASSERT leaves only this
         // lambda, and the test body goes on.
         ASSERT_TRUE(control.inject_nth("cuCtxGetCurrent", 1, 201));
     },
     kSize,
     201,
     {"cuCtxGetCurrent"}},
    {"a failed import",
     [](const auto& control, const auto&) {
         ASSERT_TRUE(control.inject_nth("cuImportExternalMemory", 1, 2));
     },
     kSize,
     2,
     {"cuCtxGetCurrent", "cuImportExternalMemory"}},
    {"a size beyond the file",
     [](const auto&, const auto&) {},
     kSize + 1,
     1,
     {"cuCtxGetCurrent", "cuImportExternalMemory"}},
};

class FailedImport : public ExternalMemoryTest,
                     public ::testing::WithParamInterface<FailedImportCase> {};

TEST_P(FailedImport, ClosesTheDescriptor) {
    const FailedImportCase& row = GetParam();
    const int fd = pattern_file(kSize);
    row.arrange(control, *context);
    // Must come after arrange and right before the import, so that the trace holds the import's
    // calls alone.
    clear_trace();
    auto imported = import_external_memory(*context, fd, row.size);
    ASSERT_TRUE(imported.is_err());
    EXPECT_EQ(imported.err()->code(), row.code);
    EXPECT_EQ(calls(), row.calls);
    // Holds for the rows that never reach the driver's import too: the descriptor was handed over
    // with the call, not with its success.
    EXPECT_TRUE(is_closed(fd));
    EXPECT_EQ(take_sticky(*context), 0u) << "the error is returned, not kept";
}

INSTANTIATE_TEST_SUITE_P(Paths, FailedImport, ::testing::ValuesIn(kFailedImports), kRowName);

TEST_F(ExternalMemoryTest, ReleasingAMappedBufferFollowsItsOrder) {
    const int fd = pattern_file(kSize);
    std::optional<MappedBuffer> buffer = import(fd, kSize).map_all().unwrap();
    // With no context current, the first bind of the release has to set one. The later binds find
    // it in place, so they show up as a lone cuCtxGetCurrent.
    unbind_thread();
    clear_trace();
    buffer.reset();
    // The wait comes before the free, so work recorded in the event is ordered ahead of it, and
    // the external memory goes last because the mapping lies inside it.
    EXPECT_EQ(calls(), (Calls{// bind on the external memory's context
                              "cuCtxGetCurrent", "cuCtxSetCurrent",
                              // the stream waits for the event
                              "cuCtxGetCurrent", "cuStreamWaitEvent",
                              // the mapping, the event, the stream handle, the external memory
                              "cuMemFree_v2", "cuCtxGetCurrent", "cuEventDestroy_v2",
                              "cuCtxGetCurrent", "cuCtxGetCurrent", "cuDestroyExternalMemory"}));
    // The driver counts the mapping as an allocation, so a skipped cuMemFree_v2 would leave 1
    // here.
    EXPECT_EQ(control.live().allocations, 0u);
    EXPECT_EQ(take_sticky(*context), 0u);
}

TEST_F(ExternalMemoryTest, AReleaseGoesOnPastFailuresAndKeepsTheLatest) {
    std::optional<MappedBuffer> buffer = import(pattern_file(kSize), kSize).map_all().unwrap();
    // Both handles are saved now because the release makes two calls fail, and the test must then
    // free those objects itself after the buffer is gone.
    const sys::CUdeviceptr mapping = buffer->device_ptr();
    const sys::CUexternalMemory memory = buffer->external_memory().driver_external_memory();
    ASSERT_TRUE(control.inject_nth("cuMemFree_v2", 1, 1));
    ASSERT_TRUE(control.inject_nth("cuDestroyExternalMemory", 1, 400));
    clear_trace();
    buffer.reset();
    // Once a failure is stored, the later binds leave it pending and make no call.
    EXPECT_EQ(calls(), (Calls{"cuCtxGetCurrent", "cuCtxGetCurrent", "cuStreamWaitEvent",
                              "cuMemFree_v2", "cuEventDestroy_v2", "cuDestroyExternalMemory"}));
    // The free stored 1 first and the later destroy replaced it with 400.
    EXPECT_EQ(take_sticky(*context), 400u);
    // The failed calls left the driver's objects alive.
    EXPECT_TRUE(result::memory_free(mapping).is_ok());
    EXPECT_TRUE(result::external_memory::destroy_external_memory(memory).is_ok());
}

// A failure after the import gives the external memory back, and with it the descriptor.
struct FailedMapCase {
    const char* name;
    const char* failing; // the driver call made to fail with 2, or null for a pending code 700
    std::uint32_t code;
    Calls calls; // from the mapping on
};

// What is undone depends on how far the mapping got. If the mapping call fails, there is nothing
// to free; if the event fails, the mapping is freed first. In the last row the event's bind takes
// code 700 without a driver call, so cuEventCreate is missing, and the release that follows can
// bind normally again.
const FailedMapCase kFailedMaps[] = {
    {"the mapping",
     "cuExternalMemoryGetMappedBuffer",
     2,
     {"cuExternalMemoryGetMappedBuffer", "cuCtxGetCurrent", "cuDestroyExternalMemory"}},
    {"the event",
     "cuEventCreate",
     2,
     {"cuExternalMemoryGetMappedBuffer", "cuCtxGetCurrent", "cuEventCreate", "cuMemFree_v2",
      "cuCtxGetCurrent", "cuDestroyExternalMemory"}},
    // The mapping makes no context check; the event's bind takes the code.
    {"a pending sticky error",
     nullptr,
     700,
     {"cuExternalMemoryGetMappedBuffer", "cuMemFree_v2", "cuCtxGetCurrent",
      "cuDestroyExternalMemory"}},
};

class FailedMap : public ExternalMemoryTest, public ::testing::WithParamInterface<FailedMapCase> {};

TEST_P(FailedMap, ReleasesTheExternalMemory) {
    const FailedMapCase& row = GetParam();
    const int fd = pattern_file(kSize);
    // Imported before the fault or the sticky code is set up, since a pending code would already
    // fail the import.
    ExternalMemory memory = import(fd, kSize);
    if (row.failing != nullptr) {
        ASSERT_TRUE(control.inject_nth(row.failing, 1, 2));
    } else {
        context->record_error(DriverError(700u));
    }
    clear_trace();
    // map_all consumes the external memory, so on failure the call itself must release it.
    // `memory` is still in scope at the checks below, which therefore do not depend on its
    // destructor.
    auto mapped = std::move(memory).map_all();
    ASSERT_TRUE(mapped.is_err());
    EXPECT_EQ(mapped.err()->code(), row.code);
    EXPECT_EQ(calls(), row.calls);
    EXPECT_TRUE(is_closed(fd));
    EXPECT_EQ(control.live().allocations, 0u);
    EXPECT_EQ(take_sticky(*context), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedMap, ::testing::ValuesIn(kFailedMaps), kRowName);

// A bound past the size is an unrecoverable failure, raised where map_range was called; the
// external memory is released on the way out.
struct BoundCase {
    const char* name;
    std::size_t start, end;
    const char* message;
};

// In the second row both bounds are past the size, yet the message names the start: the start is
// checked first.
const BoundCase kBounds[] = {
    {"end one past the size", 0, kSize + 1, "assertion failed: range.end as u64 <= self.size"},
    {"start one past the size", kSize + 1, kSize + 1,
     "assertion failed: range.start as u64 <= self.size"},
};

class Bound : public ExternalMemoryTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(Bound, IsAnUnrecoverableFailure) {
    const BoundCase& row = GetParam();
    const int fd = pattern_file(kSize);
    ExternalMemory memory = import(fd, kSize);
    unsigned line = 0;
    // The lambda stores __LINE__ on the same source line as the map_range call, because the report
    // names the caller's line. Splitting that line in two would break the comparison below.
    const auto caught = rt::testing::catch_panic(
        [&] { line = __LINE__, (void)std::move(memory).map_range(row.start, row.end); });
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->message, row.message);
    // Compared up to the colon after the line number; the column that follows is left open.
    EXPECT_THAT(caught->report, ::testing::StartsWith("thread '<unnamed>' panicked at "
                                                      "devbind/tests/external_memory_test.cpp:" +
                                                      std::to_string(line) + ":"));
    EXPECT_THAT(caught->report, ::testing::EndsWith(std::string(":\n") + row.message + "\n"));
    EXPECT_TRUE(is_closed(fd));
    EXPECT_EQ(control.live().external_memories, 0u);
}

INSTANTIATE_TEST_SUITE_P(Bounds, Bound, ::testing::ValuesIn(kBounds), kRowName);

// Both bounds are within the size, so the checks pass. The length must come out as 0 and not wrap
// round to a huge value, which 5 - 10 would do in unsigned arithmetic.
TEST_F(ExternalMemoryTest, AReversedRangeAsksTheDriverForNoBytes) {
    const int fd = pattern_file(kSize);
    ExternalMemory memory = import(fd, kSize);
    clear_trace();
    auto mapped = std::move(memory).map_range(10, 5);
    ASSERT_TRUE(mapped.is_err());
    EXPECT_EQ(mapped.err()->code(), 1u); // the driver's invalid value for a size of 0
    const std::vector<standin::TracedCall> trace = control.trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0].entry_point, "cuExternalMemoryGetMappedBuffer");
    EXPECT_TRUE(is_closed(fd));
}

// EXPECT_DEATH runs the statement in a child process and matches its error output. The noexcept
// lambda turns the escaping exception into std::terminate; without it the exception would reach
// the test framework. The parent's `memory` is untouched and is released at the end of the test.
TEST_F(ExternalMemoryTest, OneBytePastTheSizeEndsTheProcess) {
    const int fd = pattern_file(kSize);
    ExternalMemory memory = import(fd, kSize);
    // Uncaught, the failure ends the process.
    EXPECT_DEATH([&]() noexcept { (void)std::move(memory).map_range(0, kSize + 1); }(),
                 "assertion failed: range.end as u64 <= self.size");
}

TEST_F(ExternalMemoryTest, MoveAssignmentReleasesTheTargetsMapping) {
    MappedBuffer target = import(pattern_file(kSize), kSize).map_range(0, 64).unwrap();
    // A second file and a different range, so that the final read can tell the two mappings apart.
    MappedBuffer source = import(pattern_file(kSize), kSize).map_range(64, 128).unwrap();
    const sys::CUdeviceptr moved = source.device_ptr();
    target = std::move(source);
    EXPECT_EQ(target.device_ptr(), moved);
    // One of each left means the target's old mapping and external memory went during the
    // assignment, not at scope end.
    EXPECT_EQ(control.live().external_memories, 1u);
    EXPECT_EQ(control.live().allocations, 1u);
    // The moved-from buffer holds no pointer and no stream, so its destructor has nothing to
    // release a second time.
    EXPECT_EQ(source.device_ptr(), 0u);
    EXPECT_FALSE(source.stream());
    EXPECT_EQ(read_back(target), pattern(64, 128));
}

} // namespace
} // namespace devbind::driver::safe::test
