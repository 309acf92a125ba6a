/*
 * Checks a fault description and turns it into an armed fault. A refused description gives false
 * and leaves the list unchanged; an accepted one is appended, and hit() tries faults in that
 * order.
 */
#include "platform/driver/fault_injection.h"

namespace standin {

bool FaultInjection::arm(const qev_standin_fault& d) {
    if (!d.entry_point || d.code == CUDA_SUCCESS)
        return false;
    if (d.when != QEV_STANDIN_NTH_CALL && d.when != QEV_STANDIN_EVERY_CALL)
        return false;
    // hit() counts a match before comparing, so the first is 1 and an nth of 0 would never fire.
    if (d.when == QEV_STANDIN_NTH_CALL && d.nth == 0)
        return false;
    if (d.match > QEV_STANDIN_MATCH_FUNCTION_NAME)
        return false;
    if (d.match == QEV_STANDIN_MATCH_FUNCTION_NAME && !d.function_name)
        return false;
    Fault fault;
    fault.entry_point = d.entry_point;
    fault.code = static_cast<CUresult>(d.code);
    fault.when = static_cast<qev_standin_fault_when>(d.when);
    fault.nth = d.nth;
    fault.match = static_cast<qev_standin_fault_match>(d.match);
    fault.handle = reinterpret_cast<std::uintptr_t>(d.handle);
    if (d.function_name)
        fault.function_name = d.function_name;
    faults_.push_back(std::move(fault));
    return true;
}

} // namespace standin
