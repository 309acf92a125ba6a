/*
 * Expands the driver's entry-point list into rows of a name and whether a layer function exists
 * for it, then pins the list's size, its order and the entries that are in the table only. Both
 * tests read the same rows, built once on first use. Adding, removing or moving an entry point
 * means updating the expectations here.
 */
#include "devbind/src/driver/sys/lib.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace devbind::driver::sys {
namespace {

struct Entry {
    std::string_view name;
    bool has_layer_function;
};

const std::vector<Entry>& entries() {
    static const std::vector<Entry> list = {
#define DEVBIND_DRIVER_ENTRY(name, result, params, args) {#name, true},
#define DEVBIND_DRIVER_TABLE_ONLY(name, result, params, args) {#name, false},
#include "devbind/src/driver/sys/entry_points.def"
    };
    return list;
}

TEST(EntryPointList, FourHundredThirtySevenNamesInAscendingByteOrder) {
    const std::vector<Entry>& list = entries();
    ASSERT_EQ(list.size(), 437U);
    EXPECT_EQ(list.front().name, "cuArray3DCreate_v2");
    EXPECT_EQ(list.back().name, "cuWaitExternalSemaphoresAsync");
    // The comparison is strict, so it rules out duplicates as well as misplaced names.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_LT(list[i - 1].name, list[i].name) << "at " << list[i].name;
    // Byte order, not a case-insensitive one.
    const auto at = [&](std::string_view name) {
        return std::find_if(list.begin(), list.end(),
                            [&](const Entry& entry) { return entry.name == name; });
    };
    // These compare positions in the list. 'P' (0x50) sorts before '_' (0x5F) and 'U' (0x55)
    // before 'c' (0x63); ignoring case would reverse both pairs.
    EXPECT_LT(at("cuMemAllocPitch_v2"), at("cuMemAlloc_v2"));
    EXPECT_LT(at("cuMemUnmap"), at("cuMemcpy"));
    EXPECT_LT(at("cuArray3DCreate_v2"), at("cuArrayCreate_v2"));
    // The table is one pointer per name plus the library handle, with nothing else stored.
    EXPECT_EQ(sizeof(loaded::Lib), 437 * sizeof(void*) + sizeof(SharedLibrary));
}

TEST(EntryPointList, FifteenAllocationEntriesHaveNoLayerFunction) {
    std::vector<std::string_view> table_only;
    for (const Entry& entry : entries())
        if (!entry.has_layer_function)
            table_only.push_back(entry.name);
    // Collected in list order, so this must stay in byte order too.
    const std::vector<std::string_view> expected = {
        "cuMemAddressFree",  "cuMemAddressReserve", "cuMemAdvise",
        "cuMemAdvise_v2",    "cuMemAllocAsync",     "cuMemAllocFromPoolAsync",
        "cuMemAllocHost_v2", "cuMemAllocManaged",   "cuMemAllocPitch_v2",
        "cuMemAlloc_v2",     "cuMemCreate",         "cuMemExportToShareableHandle",
        "cuMemFreeAsync",    "cuMemFreeHost",       "cuMemFree_v2"};
    EXPECT_EQ(table_only, expected);
}

} // namespace
} // namespace devbind::driver::sys
