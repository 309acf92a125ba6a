#pragma once
// The descriptors of a matrix product: the layout of one operand, the product's own settings
// and the preferences for choosing its algorithm. Each owns one cuBLASLt object; none refers
// to a handle, stream or context. A descriptor that the library cannot destroy is an
// unrecoverable failure, which unwinds out of its release.
#include "devbind/src/cublaslt/result/operations.h"
#include "devbind/src/driver/sys/types.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace devbind::cublaslt::safe {

using result::Result;

// The activation fused into the product's epilogue.
enum class Activation : std::uint32_t { Relu = 0, Gelu = 1 };
// An operand of the product.
enum class Matrix : std::uint32_t { A = 0, B = 1 };

namespace descriptor_detail {

[[noreturn]] void panic_destroy_failed(std::string_view message, const result::CublasError& error);

// One owned object and its destroy operation.
template <class Handle, Result<void> (*Destroy)(Handle)>
class Owned {
public:
    explicit Owned(Handle handle) noexcept : handle_(handle) {}
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&&) = delete;

    Handle get() const noexcept { return handle_; }

    // Destroys the object once; `message` leads the failure's report.
    void release(std::string_view message) {
        Handle handle = std::exchange(handle_, nullptr);
        if (handle == nullptr) {
            return;
        }
        if (auto destroyed = Destroy(handle); destroyed.is_err()) {
            panic_destroy_failed(message, *destroyed.err());
        }
    }

private:
    Handle handle_;
};

} // namespace descriptor_detail

class MatrixLayout {
public:
    static Result<MatrixLayout> new_(sys::cudaDataType type, std::uint64_t rows, std::uint64_t cols,
                                     std::int64_t ld);
    // The batch count, then the stride between batches; a failed count leaves the stride.
    Result<void> set_batch(std::int32_t count, std::int64_t stride) const;
    sys::cublasLtMatrixLayout_t get() const noexcept { return owned_.get(); }
    ~MatrixLayout() noexcept(false) { owned_.release("Unable to destroy matrix layout"); }
    MatrixLayout(MatrixLayout&&) noexcept = default;

private:
    explicit MatrixLayout(sys::cublasLtMatrixLayout_t layout) noexcept : owned_(layout) {}
    descriptor_detail::Owned<sys::cublasLtMatrixLayout_t, result::destroy_matrix_layout> owned_;
};

class MatmulDesc {
public:
    static Result<MatmulDesc> new_(sys::cublasComputeType_t compute_type,
                                   sys::cudaDataType scale_type);
    // `operation`: 0 not transposed, 1 transposed (the vendor's operation code).
    Result<void> set_transpose(std::int32_t operation, Matrix matrix) const;
    // The bias (a device address) and its batch stride, then the epilogue that the activation
    // and the bias select. A stride without a bias is ignored.
    Result<void> set_epilogue(std::optional<Activation> activation,
                              const driver::sys::CUdeviceptr* bias,
                              std::optional<std::int64_t> bias_stride) const;
    sys::cublasLtMatmulDesc_t get() const noexcept { return owned_.get(); }
    ~MatmulDesc() noexcept(false) { owned_.release("Unable to destroy matmul desc"); }
    MatmulDesc(MatmulDesc&&) noexcept = default;

private:
    explicit MatmulDesc(sys::cublasLtMatmulDesc_t desc) noexcept : owned_(desc) {}
    descriptor_detail::Owned<sys::cublasLtMatmulDesc_t, result::destroy_matmul_desc> owned_;
};

class MatmulPref {
public:
    static Result<MatmulPref> new_();
    Result<void> set_workspace_size(std::uint64_t bytes) const;
    sys::cublasLtMatmulPreference_t get() const noexcept { return owned_.get(); }
    ~MatmulPref() noexcept(false) { owned_.release("Unable to destroy matmul pref"); }
    MatmulPref(MatmulPref&&) noexcept = default;

private:
    explicit MatmulPref(sys::cublasLtMatmulPreference_t pref) noexcept : owned_(pref) {}
    descriptor_detail::Owned<sys::cublasLtMatmulPreference_t, result::destroy_matmul_pref> owned_;
};

} // namespace devbind::cublaslt::safe
