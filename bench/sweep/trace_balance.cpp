/*
 * Tallies makers and releasers for each kind of driver object by matching the entry-point names in
 * the trace. Each kind makes its own pass over the whole trace, and handles are not looked at, so
 * a row compares totals rather than single objects.
 */
#include "bench/sweep/trace_balance.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace qev::sweep {

namespace {

struct Kind {
    const char* name;
    std::initializer_list<std::string_view> makers;
    std::initializer_list<std::string_view> releasers;
};

// The stand-in driver's makers and releasers of each kind.
const std::array<Kind, 5> kinds = {{
    {"allocations", {"cuMemAlloc_v2", "cuMemAllocAsync"}, {"cuMemFree_v2", "cuMemFreeAsync"}},
    {"streams", {"cuStreamCreate"}, {"cuStreamDestroy_v2"}},
    {"events", {"cuEventCreate"}, {"cuEventDestroy_v2"}},
    {"modules", {"cuModuleLoad", "cuModuleLoadData"}, {"cuModuleUnload"}},
    {"contexts", {"cuDevicePrimaryCtxRetain"}, {"cuDevicePrimaryCtxRelease_v2"}},
}};

// A call in neither list of a kind is ignored, so a new maker needs its releaser listed with it.
bool listed(std::initializer_list<std::string_view> names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

std::vector<Balance> balance_of(const std::vector<standin::TracedCall>& trace) {
    std::vector<Balance> rows;
    for (const Kind& kind : kinds) {
        Balance row{kind.name};
        for (const standin::TracedCall& call : trace) {
            // Two allocations with result 0, a third that failed and one free that was injected to
            // fail give made 2, released 1.
            if (listed(kind.makers, call.entry_point) && call.result == 0)
                ++row.made;
            else if (listed(kind.releasers, call.entry_point) &&
                     (call.result == 0 || call.injected))
                ++row.released;
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace qev::sweep
