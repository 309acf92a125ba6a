#pragma once
// The two libraries of the linear-algebra bindings as rows of one table: their loading is one
// procedure with different names, so each loading test runs for both.
#include "devbind/src/cublas/sys/culib.h"
#include "devbind/src/cublas/sys/entry_points.h"
#include "devbind/src/cublaslt/sys/culib.h"
#include "devbind/src/cublaslt/sys/entry_points.h"

#include <string>

namespace devbind::testing {

struct LibraryCase {
    const char* name;       // the row's name
    const char* base_name;  // what the loader looks for
    const char* first_file; // the first candidate
    const char* last_entry; // the last entry point of the table
    void (*use)();          // a first use: loads the table
    bool (*loaded)();       // whether the cell is filled
    bool (*other_loaded)(); // whether the other library's cell is filled
};

inline const LibraryCase kLibraryCases[] = {
    {"cuBLAS", "cublas", "libcublas.so", "cublasZtrttp", [] { (void)cublas::sys::loaded::culib(); },
     [] { return cublas::sys::loaded::LIB.get() != nullptr; },
     [] { return cublaslt::sys::loaded::LIB.get() != nullptr; }},
    {"cuBLASLt", "cublasLt", "libcublasLt.so", "cublasLtMatrixTransformDescSetAttribute",
     [] { (void)cublaslt::sys::loaded::culib(); },
     [] { return cublaslt::sys::loaded::LIB.get() != nullptr; },
     [] { return cublas::sys::loaded::LIB.get() != nullptr; }},
};

// Names each instance of a test after its library.
inline constexpr auto kLibraryName = [](const auto& info) { return std::string(info.param.name); };

inline void PrintTo(const LibraryCase& c, std::ostream* out) {
    *out << c.name;
}

} // namespace devbind::testing
