// The stand-in cuBLASLt library: every entry point of the binding's list is exported, recording
// its call; the handle, the descriptors and the heuristic query behave as the owning objects
// need, every other entry point answers "not supported".
#include "devbind/src/cublas/result/status_text.h"
#include "devbind/src/cublaslt/sys/types.h"
#include "platform/libs/cublas/standin_state.h"

using namespace devbind::cublaslt::sys;
using standin_blas::Call;
using standin_blas::done;

namespace {

// Closes the trace entry of the current call and returns the same code. `value` stays 0 except
// when set_attribute passes on the bytes it read.
cublasStatus_t status(std::uint32_t code, std::uint64_t value = 0) {
    return static_cast<cublasStatus_t>(done(code, value));
}

// Makes one object of type T into *slot, counted as live.
template <class T>
cublasStatus_t make(T** slot) {
    // The braces value-initialise the object. It is registered before the caller sees its address,
    // so a later destroy or set_attribute finds it in the live set.
    auto* made = new T{};
    standin_blas::add_live(made);
    *slot = made;
    return status(CUBLAS_STATUS_SUCCESS);
}

// Inverse of `make`. T must be the type the object was made with, because the delete goes through
// it; the entry points keep to this by passing the same handle or descriptor type on both sides.
template <class T>
cublasStatus_t destroy(T* object) {
    // An address that is not live, such as one already destroyed, is reported and never reaches
    // the delete.
    if (!standin_blas::remove_live(object)) {
        return status(CUBLAS_STATUS_NOT_INITIALIZED);
    }
    delete object;
    return status(CUBLAS_STATUS_SUCCESS);
}

// Records the value the caller points to; the attribute itself is not kept.
cublasStatus_t set_attribute(const void* object, const void* value, size_t size) {
    // A dead object gives INVALID_VALUE here, whereas `destroy` gives NOT_INITIALIZED. The buffer
    // is not read in that case.
    if (!standin_blas::is_live(object)) {
        return status(CUBLAS_STATUS_INVALID_VALUE);
    }
    // At most 8 bytes reach the trace. A 4-byte integer 7 is recorded as 7 on a little-endian
    // machine, a null buffer as 0, and a longer attribute by its first 8 bytes.
    return status(CUBLAS_STATUS_SUCCESS, standin_blas::read_value(value, size));
}

// Unknown codes get a fixed text, so the result is never null. Known names are returned as C
// strings and must be null-terminated with static lifetime.
const char* status_text(cublasStatus_t code) {
    const auto name = devbind::cublas::result::status_name(code);
    return name ? name->data() : "CUBLAS_STATUS_UNKNOWN";
}

// Gives a cuBLASLt handle an address of its own to be counted by; the field is never read.
struct Handle {
    int unused;
};

} // namespace

extern "C" {

cublasStatus_t cublasLtCreate(cublasLtHandle_t* handle) {
    if (auto injected = Call{"cublasLtCreate"}(handle)) {
        return status(*injected);
    }
    // `make` deduces its type from the pointer it fills, so a local Handle* is used and then cast
    // to the public handle type.
    Handle* made = nullptr;
    const cublasStatus_t made_status = make(&made);
    *handle = reinterpret_cast<cublasLtHandle_t>(made);
    // `make` has already entered this status in the trace, so it is returned as it stands, without
    // another call to `status`.
    return made_status;
}

cublasStatus_t cublasLtDestroy(cublasLtHandle_t handle) {
    if (auto injected = Call{"cublasLtDestroy"}(handle)) {
        return status(*injected);
    }
    // Cast back to the type cublasLtCreate allocated, so that the delete matches the new.
    return destroy(reinterpret_cast<Handle*>(handle));
}

cublasStatus_t cublasLtMatrixLayoutCreate(cublasLtMatrixLayout_t* layout, cudaDataType type,
                                          uint64_t rows, uint64_t cols, int64_t ld) {
    if (auto injected = Call{"cublasLtMatrixLayoutCreate"}(layout, type, rows, cols, ld)) {
        return status(*injected);
    }
    // Type, rows, cols and ld survive only as arguments in the trace entry; the layout object
    // itself is made value-initialised and is not given them.
    return make(layout);
}

cublasStatus_t cublasLtMatrixLayoutDestroy(cublasLtMatrixLayout_t layout) {
    if (auto injected = Call{"cublasLtMatrixLayoutDestroy"}(layout)) {
        return status(*injected);
    }
    return destroy(layout);
}

cublasStatus_t cublasLtMatrixLayoutSetAttribute(cublasLtMatrixLayout_t layout,
                                                cublasLtMatrixLayoutAttribute_t attr,
                                                const void* buf, size_t sizeInBytes) {
    if (auto injected = Call{"cublasLtMatrixLayoutSetAttribute"}(layout, attr, buf, sizeInBytes)) {
        return status(*injected);
    }
    // `attr` is not interpreted: it is in the trace as an argument, and the value behind `buf` is
    // added to the same entry when the call completes.
    return set_attribute(layout, buf, sizeInBytes);
}

cublasStatus_t cublasLtMatmulDescCreate(cublasLtMatmulDesc_t* desc, cublasComputeType_t computeType,
                                        cudaDataType scaleType) {
    if (auto injected = Call{"cublasLtMatmulDescCreate"}(desc, computeType, scaleType)) {
        return status(*injected);
    }
    // The compute and scale types are likewise only traced. The caller owns the descriptor until
    // cublasLtMatmulDescDestroy.
    return make(desc);
}

cublasStatus_t cublasLtMatmulDescDestroy(cublasLtMatmulDesc_t desc) {
    if (auto injected = Call{"cublasLtMatmulDescDestroy"}(desc)) {
        return status(*injected);
    }
    return destroy(desc);
}

cublasStatus_t cublasLtMatmulDescSetAttribute(cublasLtMatmulDesc_t desc,
                                              cublasLtMatmulDescAttributes_t attr, const void* buf,
                                              size_t sizeInBytes) {
    if (auto injected = Call{"cublasLtMatmulDescSetAttribute"}(desc, attr, buf, sizeInBytes)) {
        return status(*injected);
    }
    return set_attribute(desc, buf, sizeInBytes);
}

cublasStatus_t cublasLtMatmulPreferenceCreate(cublasLtMatmulPreference_t* pref) {
    if (auto injected = Call{"cublasLtMatmulPreferenceCreate"}(pref)) {
        return status(*injected);
    }
    return make(pref);
}

cublasStatus_t cublasLtMatmulPreferenceDestroy(cublasLtMatmulPreference_t pref) {
    if (auto injected = Call{"cublasLtMatmulPreferenceDestroy"}(pref)) {
        return status(*injected);
    }
    return destroy(pref);
}

cublasStatus_t cublasLtMatmulPreferenceSetAttribute(cublasLtMatmulPreference_t pref,
                                                    cublasLtMatmulPreferenceAttributes_t attr,
                                                    const void* buf, size_t sizeInBytes) {
    if (auto injected =
            Call{"cublasLtMatmulPreferenceSetAttribute"}(pref, attr, buf, sizeInBytes)) {
        return status(*injected);
    }
    // The preference is checked for being live before `buf` is read; nothing is stored in it, so
    // setting the same attribute twice just leaves two trace entries.
    return set_attribute(pref, buf, sizeInBytes);
}

// Answers with the configured count and, when it is not 0, one record in the configured state.
cublasStatus_t cublasLtMatmulAlgoGetHeuristic(
    cublasLtHandle_t lightHandle, cublasLtMatmulDesc_t operationDesc, cublasLtMatrixLayout_t Adesc,
    cublasLtMatrixLayout_t Bdesc, cublasLtMatrixLayout_t Cdesc, cublasLtMatrixLayout_t Ddesc,
    cublasLtMatmulPreference_t preference, int requestedAlgoCount,
    cublasLtMatmulHeuristicResult_t heuristicResultsArray[], int* returnAlgoCount) {
    if (auto injected = Call{"cublasLtMatmulAlgoGetHeuristic"}(
            lightHandle, operationDesc, Adesc, Bdesc, Cdesc, Ddesc, preference, requestedAlgoCount,
            heuristicResultsArray, returnAlgoCount)) {
        return status(*injected);
    }
    // The answer is copied once under the state's lock, so count and state belong together. The
    // smaller of the two counts is returned: configured 1 and requested 0 gives 0.
    const standin_blas::Heuristic answer = standin_blas::heuristic();
    *returnAlgoCount = answer.count < requestedAlgoCount ? answer.count : requestedAlgoCount;
    // With a count of 0 the result array is not touched.
    if (*returnAlgoCount > 0) {
        heuristicResultsArray[0] = {};
        heuristicResultsArray[0].algo.data[0] = 0xA160;
        // This is the state of the record, separate from the call's own status: a configured
        // failure appears here while the call still returns success.
        heuristicResultsArray[0].state = static_cast<cublasStatus_t>(answer.state);
        heuristicResultsArray[0].wavesCount = 1.0F;
    }
    return status(CUBLAS_STATUS_SUCCESS);
}

const char* cublasLtGetStatusName(cublasStatus_t code) {
    // An injected status cannot be returned as text and is dropped, though a counted fault is
    // still used up by this call.
    static_cast<void>(Call{"cublasLtGetStatusName"}(code));
    standin_blas::end_call(0);
    return status_text(code);
}

const char* cublasLtGetStatusString(cublasStatus_t code) {
    static_cast<void>(Call{"cublasLtGetStatusString"}(code));
    standin_blas::end_call(0);
    return status_text(code);
}

} // extern "C"
