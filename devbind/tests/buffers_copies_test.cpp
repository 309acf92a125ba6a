// What the buffer operations put into device memory and bring back, for the element types in
// use, and on which stream each one works.
#include "devbind/tests/buffers_fixture.h"
#include "rt/tests/catch_panic.h"

#include <array>
#include <cstdint>

namespace devbind::driver::safe::test {
namespace {

// Each upload is read back through memcpy_dtov and compared with the host data, so a wrong byte
// count or element size shows up as a difference in length or value.
TEST_F(BuffersTest, UploadsComeBackUnchangedForEveryElementType) {
    auto context = new_context();
    auto stream = context->default_stream();
    std::array<std::uint8_t, 32> seed{};
    // The bytes run from 255 down to 224, all different, so a shifted or repeated byte cannot go
    // unnoticed.
    for (std::size_t i = 0; i < seed.size(); ++i) {
        seed[i] = static_cast<std::uint8_t>(255 - i);
    }
    const std::vector<std::uint8_t> seed_bytes(seed.begin(), seed.end());
    // The last value is the smallest 32-bit integer, written as a difference because 2147483648
    // does not fit an int and so cannot simply be negated as one.
    const std::vector<std::int32_t> signed_words = {-1, 0, 2147483647, -2147483647 - 1};
    const std::vector<float> reals = {0.5f, -3.25f, 1e30f};
    const std::vector<std::uint64_t> word = {0x0123456789abcdefu};

    auto d_seed = memcpy_stod(*stream, std::span<const std::uint8_t>(seed)).unwrap();
    auto d_signed = memcpy_stod(*stream, signed_words).unwrap();
    auto d_reals = memcpy_stod(*stream, reals).unwrap();
    auto d_word = memcpy_stod(*stream, word).unwrap();
    EXPECT_EQ(d_seed.len(), 32u);
    EXPECT_EQ(d_seed.num_bytes(), 32u);
    // Three floats of four bytes; len() counts elements and num_bytes() counts bytes, which agree
    // only for the one-byte type above.
    EXPECT_EQ(d_reals.num_bytes(), 12u);
    EXPECT_EQ(memcpy_dtov(*stream, d_seed).unwrap(), seed_bytes);
    EXPECT_EQ(memcpy_dtov(*stream, d_signed).unwrap(), signed_words);
    EXPECT_EQ(memcpy_dtov(*stream, d_reals).unwrap(), reals);
    EXPECT_EQ(memcpy_dtov(*stream, d_word).unwrap(), word);
}

TEST_F(BuffersTest, ZeroFilledBuffersHoldZeros) {
    auto context = new_context();
    auto stream = context->default_stream();
    auto zeros = alloc_zeros<std::uint64_t>(*stream, 5).unwrap();
    EXPECT_EQ(memcpy_dtov(*stream, zeros).unwrap(), std::vector<std::uint64_t>(5, 0));
}

// The source lives on `other` and the copy is asked for on `stream`. The copy must belong to the
// stream passed in, not to the source's, and have device memory of its own.
TEST_F(BuffersTest, ADeviceCopyBelongsToTheStreamThatMadeIt) {
    auto context = new_context();
    auto stream = context->default_stream();
    auto other = context->new_stream().unwrap();
    const std::vector<std::uint32_t> host = {9, 8, 7};
    auto source = memcpy_stod(*other, host).unwrap();
    // Leaves only the copy's calls in the trace, without the upload on the other stream.
    clear_trace();
    auto copy = clone_dtod(*stream, source).unwrap();
    EXPECT_EQ(&copy.stream(), &*stream);
    EXPECT_NE(copy.device_ptr(), source.device_ptr());
    for (const standin::TracedCall& call : control.trace()) {
        if (call.entry_point == "cuMemcpyDtoDAsync_v2") {
            // Argument 3, counted from 0, is the stream handle that the driver call received; the
            // default stream's handle is null.
            EXPECT_EQ(split(call.arguments).at(3), "0x0") << "on the calling (default) stream";
        }
    }
    EXPECT_EQ(memcpy_dtov(*stream, copy).unwrap(), host);
}

// clone() takes no stream, so it works on the one its source belongs to. The result is then read
// back on a different stream, which must still see the copied words.
TEST_F(BuffersTest, CopyingABufferUsesItsOwnStream) {
    auto context = new_context();
    auto stream = context->default_stream();
    auto other = context->new_stream().unwrap();
    const std::vector<std::uint32_t> host = {4, 5};
    auto source = memcpy_stod(*other, host).unwrap();
    auto copy = clone(source);
    EXPECT_EQ(&copy.stream(), &*other);
    EXPECT_EQ(memcpy_dtov(*stream, copy).unwrap(), host);
}

// clone() returns a buffer and not a Result, so it has no way to hand back a driver error and
// panics through unwrap() instead. The buffer already allocated for the copy must be released
// while the panic unwinds.
TEST_F(BuffersTest, ADriverFailureWhileCopyingABufferIsAnUnrecoverableFailure) {
    auto context = new_context();
    auto stream = context->default_stream();
    auto source = alloc_zeros<std::uint32_t>(*stream, 2).unwrap();
    ASSERT_TRUE(control.inject_nth("cuMemcpyDtoDAsync_v2", 1, sys::CUDA_ERROR_INVALID_VALUE));
    const auto caught = rt::testing::catch_panic([&] { (void)clone(source); });
    // The fault goes before the checks, so that neither they nor the queued work can run into it.
    control.clear_faults();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->message, "called `Result::unwrap()` on an `Err` value: "
                               "DriverError(CUDA_ERROR_INVALID_VALUE, \"invalid argument\")");
    run_queued(*stream);
    // The one allocation left is `source`, which is still in scope.
    EXPECT_EQ(control.live().allocations, 1u) << "the failed copy's buffer is given back";
}

// A length of 0 is not answered early: the allocation call reaches the driver once, and the
// driver's refusal is what the caller gets. The count stays at 0 afterwards.
TEST_F(BuffersTest, AnEmptyBufferIsTheDriversCall) {
    auto context = new_context();
    context->enable_memory_tracking(1000);
    auto stream = context->default_stream();
    clear_trace();
    auto made = alloc_zeros<std::uint32_t>(*stream, 0);
    ASSERT_TRUE(made.is_err()) << "the driver takes no empty allocation";
    EXPECT_EQ(made.err()->code(), sys::CUDA_ERROR_INVALID_VALUE);
    EXPECT_EQ(count_calls("cuMemAllocAsync"), 1u);
    EXPECT_EQ(tracked_bytes(context), 0u);
}

// The buffer is made and filled before the fault is armed, so the download is the only operation
// that can meet it. The code comes back as an ordinary error, not a panic.
TEST_F(BuffersTest, AFailedDownloadReturnsTheDriversError) {
    auto context = new_context();
    auto stream = context->default_stream();
    auto buffer = alloc_zeros<std::uint32_t>(*stream, 3).unwrap();
    ASSERT_TRUE(control.inject_nth("cuMemcpyDtoHAsync_v2", 1, sys::CUDA_ERROR_ILLEGAL_ADDRESS));
    auto back = memcpy_dtov(*stream, buffer);
    control.clear_faults();
    ASSERT_TRUE(back.is_err());
    EXPECT_EQ(back.err()->code(), sys::CUDA_ERROR_ILLEGAL_ADDRESS);
}

} // namespace
} // namespace devbind::driver::safe::test
