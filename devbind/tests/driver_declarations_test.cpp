// The project's own 12.6 declarations of the driver's types and entry points, checked against
// the vendor's headers where the toolkit is installed: enumerator values, record sizes,
// alignments and field offsets, and the parameter lists of the entry points. The headers are of
// a later version; what it changed after 12.6 is listed here, and the 12.6 form stays.
#include <gtest/gtest.h>

#if defined(DEVBIND_HAVE_VENDOR_HEADERS)

#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include "devbind/src/driver/sys/types.h"

#include <cstddef>
#include <cuda.h>
#include <cudaProfiler.h>
#include <set>
#include <string>
#include <type_traits>

namespace ours = devbind::driver::sys;

// Entry points that the later headers no longer declare.
struct NotDeclaredByTheVendor {};
inline constexpr NotDeclaredByTheVendor cuCtxCreate_v2{};
inline constexpr NotDeclaredByTheVendor cuCtxCreate_v3{};
inline constexpr NotDeclaredByTheVendor cuStreamGetCaptureInfo_v2{};

// Our parameter lists read with the vendor's types.
namespace ours_in_vendor_types {
#define DEVBIND_DRIVER_ENTRY(name, result, params, args) using name##_type = result params;
#define DEVBIND_DRIVER_TABLE_ONLY(name, result, params, args) using name##_type = result params;
#include "devbind/src/driver/sys/entry_points.def"
} // namespace ours_in_vendor_types

namespace {

using Names = std::set<std::string>;

TEST(VendorDeclarations, EnumeratorsHaveTheVendorsValues) {
    Names differing;
#define DEVBIND_ENUMERATOR(name)                                                                   \
    if (static_cast<long long>(::name) != static_cast<long long>(ours::name))                      \
        differing.insert(#name);
#define DEVBIND_RECORD(name)
#define DEVBIND_FIELD(record, field)
#include "devbind/tests/driver_declarations.inc"
#undef DEVBIND_ENUMERATOR
#undef DEVBIND_RECORD
#undef DEVBIND_FIELD
    // Both ends of lists that grew after 12.6.
    EXPECT_EQ(differing, (Names{"CU_DEVICE_ATTRIBUTE_MAX", "CU_JIT_NUM_OPTIONS"}));
}

TEST(VendorDeclarations, RecordsHaveTheVendorsLayout) {
    Names differing;
#define DEVBIND_ENUMERATOR(name)
#define DEVBIND_RECORD(name)                                                                       \
    if (sizeof(::name) != sizeof(ours::name) || alignof(::name) != alignof(ours::name))            \
        differing.insert(#name);
#define DEVBIND_FIELD(record, field)                                                               \
    if (offsetof(::record, field) != offsetof(ours::record, field))                                \
        differing.insert(#record "." #field);
#include "devbind/tests/driver_declarations.inc"
#undef DEVBIND_ENUMERATOR
#undef DEVBIND_RECORD
#undef DEVBIND_FIELD
    // Changed after 12.6: the child graph's ownership field, the SM resource's partition
    // fields, and the tensor map's alignment (64 bytes in 12.6).
    EXPECT_EQ(differing, (Names{"CUDA_CHILD_GRAPH_NODE_PARAMS", "CUdevSmResource", "CUtensorMap"}));
}

TEST(VendorDeclarations, EntryPointsHaveTheVendorsParameterLists) {
    Names differing;
#define DEVBIND_DRIVER_ENTRY(name, result, params, args)                                           \
    if (!std::is_same_v<ours_in_vendor_types::name##_type,                                         \
                        std::remove_pointer_t<decltype(&::name)>>)                                 \
        differing.insert(#name);
#define DEVBIND_DRIVER_TABLE_ONLY(name, result, params, args)                                      \
    if (!std::is_same_v<ours_in_vendor_types::name##_type,                                         \
                        std::remove_pointer_t<decltype(&::name)>>)                                 \
        differing.insert(#name);
#include "devbind/src/driver/sys/entry_points.def"
    // No longer declared, or the unsuffixed name now stands for a later version.
    const Names changed_after_12_6 = {"cuCtxCreate_v2",
                                      "cuCtxCreate_v3",
                                      "cuGraphAddDependencies",
                                      "cuGraphAddNode",
                                      "cuGraphGetEdges",
                                      "cuGraphNodeGetDependencies",
                                      "cuGraphNodeGetDependentNodes",
                                      "cuGraphRemoveDependencies",
                                      "cuMemAdvise",
                                      "cuMemPrefetchAsync",
                                      "cuStreamGetCaptureInfo_v2",
                                      "cuStreamUpdateCaptureDependencies"};
    EXPECT_EQ(differing, changed_after_12_6);
}

} // namespace

#else

TEST(VendorDeclarations, NeedTheVendorsHeaders) {
    GTEST_SKIP() << "the vendor's toolkit was not found when the build was configured";
}

#endif
