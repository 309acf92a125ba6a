// Every cuBLAS entry point of the binding's list, exported as a weak default that records its
// call and answers "not supported". The entry points with behaviour are defined strongly in
// cublas_entries.cpp.
#include "devbind/src/cublas/sys/types.h"
#include "platform/libs/cublas/standin_state.h"

using namespace devbind::cublas::sys;
using standin_blas::Call;

#pragma clang diagnostic ignored "-Wunused-parameter"
#define DEVBIND_CUBLAS_ENTRY(name, result, params, args)                                           \
    extern "C" [[gnu::weak]] result name params {                                                  \
        return standin_blas::unsupported<result>(Call{#name} args);                                \
    }
#include "devbind/src/cublas/sys/entry_points.def"
