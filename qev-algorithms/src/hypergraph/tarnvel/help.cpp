/*
 * Prints one fixed line saying that no help is available.
 */
#include "qev-binary/src/solver.h"
#include "rt/console.h"

namespace tarnvel {

void help() {
    rt::print("No help information available.\n");
}

} // namespace tarnvel
