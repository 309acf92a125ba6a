#pragma once
// Which functions of a module carry metering, and how their linkage changes so that the
// linker can never pick an unmetered twin.
#include "llvm/IR/Module.h"

#include <vector>

namespace qev::metering {

struct MeteredFunction {
    llvm::Function* function;
    bool meter_free; // annotated "qev.meter.free": its own blocks charge nothing
};

// Every function defined in the module except the metering runtime's own routines, naked
// functions, and the global constructors and destructors with what only they reach (loading
// and unloading change no counter).
std::vector<MeteredFunction> metered_functions(llvm::Module& module);

// A discardable or externally available copy of an ODR function becomes this module's own
// metered definition: internal, out of its comdat.
void internalise_odr_copy(llvm::Function& function);

} // namespace qev::metering
