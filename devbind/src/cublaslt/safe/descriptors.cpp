/*
 * Creates and configures the descriptors of a matrix product through the error-checked operations.
 * Each factory hands the raw pointer to an owning object, whose destructor later destroys it.
 * Setters pass the address and size of a local value, stop at the first failure and do not undo
 * attributes already written.
 */
#include "devbind/src/cublaslt/safe/descriptors.h"

#include "rt/panic.h"

#include <string>

namespace devbind::cublaslt::safe {

namespace descriptor_detail {

// Reports as "message: description" and must not return, as its declaration promises; rt::panic
// ends it.
void panic_destroy_failed(std::string_view message, const result::CublasError& error) {
    std::string text(message);
    text += ": ";
    text += error.describe();
    rt::panic(text, rt::Location::current());
}

} // namespace descriptor_detail

namespace {

// The epilogue code of each activation (none, ReLU, GELU), without and with a bias.
sys::cublasLtEpilogue_t epilogue(std::optional<Activation> activation, bool bias) {
    if (!activation) {
        return bias ? sys::CUBLASLT_EPILOGUE_BIAS : sys::CUBLASLT_EPILOGUE_DEFAULT;
    }
    if (*activation == Activation::Relu) {
        return bias ? sys::CUBLASLT_EPILOGUE_RELU_BIAS : sys::CUBLASLT_EPILOGUE_RELU;
    }
    return bias ? sys::CUBLASLT_EPILOGUE_GELU_BIAS : sys::CUBLASLT_EPILOGUE_GELU;
}

// The size comes from Value, so callers must pass the attribute's exact width: an int64_t stride
// sends 8 bytes, an int32_t operation 4.
template <class Value>
Result<void> set_desc(sys::cublasLtMatmulDesc_t desc, sys::cublasLtMatmulDescAttributes_t attribute,
                      const Value& value) {
    return result::set_matmul_desc_attribute(desc, attribute, &value, sizeof value);
}

} // namespace

Result<MatrixLayout> MatrixLayout::new_(sys::cudaDataType type, std::uint64_t rows,
                                        std::uint64_t cols, std::int64_t ld) {
    auto layout = result::create_matrix_layout(type, rows, cols, ld);
    if (layout.is_err()) {
        return rt::Err{*layout.err()};
    }
    // From here the object owns the layout; moving it into the result nulls the source, so only
    // the last holder destroys it.
    return rt::Ok{MatrixLayout(*layout.ok())};
}

Result<void> MatrixLayout::set_batch(std::int32_t count, std::int64_t stride) const {
    if (auto set = result::set_matrix_layout_attribute(
            get(), sys::CUBLASLT_MATRIX_LAYOUT_BATCH_COUNT, &count, sizeof count);
        set.is_err()) {
        return set;
    }
    // If this fails, the new batch count stays set beside the old stride.
    return result::set_matrix_layout_attribute(
        get(), sys::CUBLASLT_MATRIX_LAYOUT_STRIDED_BATCH_OFFSET, &stride, sizeof stride);
}

Result<MatmulDesc> MatmulDesc::new_(sys::cublasComputeType_t compute_type,
                                    sys::cudaDataType scale_type) {
    auto desc = result::create_matmul_desc(compute_type, scale_type);
    if (desc.is_err()) {
        return rt::Err{*desc.err()};
    }
    return rt::Ok{MatmulDesc(*desc.ok())};
}

Result<void> MatmulDesc::set_transpose(std::int32_t operation, Matrix matrix) const {
    // Relies on TRANSA and TRANSB being adjacent and on Matrix counting from 0: A gives 3 + 0 = 3,
    // B gives 3 + 1 = 4.
    const auto attribute = static_cast<sys::cublasLtMatmulDescAttributes_t>(
        sys::CUBLASLT_MATMUL_DESC_TRANSA + static_cast<int>(matrix));
    return set_desc(get(), attribute, operation);
}

Result<void> MatmulDesc::set_epilogue(std::optional<Activation> activation,
                                      const driver::sys::CUdeviceptr* bias,
                                      std::optional<std::int64_t> bias_stride) const {
    // `bias` points to a host variable holding the device address, and it is the address that is
    // stored. With null, an earlier bias pointer and stride stay in the descriptor and only the
    // epilogue changes.
    if (bias != nullptr) {
        if (auto set = set_desc(get(), sys::CUBLASLT_MATMUL_DESC_BIAS_POINTER, *bias);
            set.is_err()) {
            return set;
        }
        if (bias_stride) {
            if (auto set =
                    set_desc(get(), sys::CUBLASLT_MATMUL_DESC_BIAS_BATCH_STRIDE, *bias_stride);
                set.is_err()) {
                return set;
            }
        }
    }
    // Written last, so a failed bias setting leaves the previous epilogue in place. ReLU with a
    // bias gives 6, no activation and no bias gives 1.
    const std::uint32_t code = epilogue(activation, bias != nullptr);
    return set_desc(get(), sys::CUBLASLT_MATMUL_DESC_EPILOGUE, code);
}

Result<MatmulPref> MatmulPref::new_() {
    auto pref = result::create_matmul_pref();
    if (pref.is_err()) {
        return rt::Err{*pref.err()};
    }
    return rt::Ok{MatmulPref(*pref.ok())};
}

// An upper limit on the scratch memory of the algorithms the heuristic may offer, not an
// allocation.
Result<void> MatmulPref::set_workspace_size(std::uint64_t bytes) const {
    return result::set_matmul_pref_attribute(get(), sys::CUBLASLT_MATMUL_PREF_MAX_WORKSPACE_BYTES,
                                             &bytes, sizeof bytes);
}

} // namespace devbind::cublaslt::safe
