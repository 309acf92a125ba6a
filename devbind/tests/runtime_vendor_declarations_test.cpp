// The project's own declarations of the runtime's status values and records, checked against
// the vendor's headers where the toolkit is installed. Those headers are of a later version,
// which dropped fields of the device-properties record (1008 bytes there, 1032 in 12.6) and
// added reserved words to the end of others: the fields that both versions have before those
// changes keep their places.
#include <gtest/gtest.h>

#if defined(DEVBIND_HAVE_VENDOR_HEADERS)

#include "devbind/src/runtime/sys/types.h"

#include <driver_types.h>

namespace ours = devbind::runtime::sys;

namespace {

TEST(RuntimeVendorDeclarations, EveryStatusHasTheVendorsValue) {
#define DEVBIND_RUNTIME_STATUS(name, value)                                                        \
    EXPECT_EQ(static_cast<unsigned int>(::name), static_cast<unsigned int>(ours::name)) << #name;
#include "devbind/src/runtime/sys/error_values.def"
}

TEST(RuntimeVendorDeclarations, TheDevicePropertiesRecordKeepsItsLeadingFields) {
    EXPECT_EQ(alignof(::cudaDeviceProp), alignof(ours::cudaDeviceProp));
#define DEVBIND_SAME_PLACE(field)                                                                  \
    EXPECT_EQ(offsetof(::cudaDeviceProp, field), offsetof(ours::cudaDeviceProp, field)) << #field;
    DEVBIND_SAME_PLACE(name)
    DEVBIND_SAME_PLACE(uuid)
    DEVBIND_SAME_PLACE(luid)
    DEVBIND_SAME_PLACE(luidDeviceNodeMask)
    DEVBIND_SAME_PLACE(totalGlobalMem)
    DEVBIND_SAME_PLACE(sharedMemPerBlock)
    DEVBIND_SAME_PLACE(regsPerBlock)
    DEVBIND_SAME_PLACE(warpSize)
    DEVBIND_SAME_PLACE(memPitch)
    DEVBIND_SAME_PLACE(maxThreadsPerBlock)
    DEVBIND_SAME_PLACE(maxThreadsDim)
    DEVBIND_SAME_PLACE(maxGridSize)
#undef DEVBIND_SAME_PLACE
}

TEST(RuntimeVendorDeclarations, TheRecordsTheLayerFillsHaveTheVendorsLayout) {
    EXPECT_EQ(sizeof(::cudaFuncAttributes), sizeof(ours::cudaFuncAttributes));
    EXPECT_EQ(offsetof(::cudaExternalMemoryBufferDesc, size),
              offsetof(ours::cudaExternalMemoryBufferDesc, size));
    EXPECT_EQ(offsetof(::cudaExternalMemoryBufferDesc, flags),
              offsetof(ours::cudaExternalMemoryBufferDesc, flags));
    EXPECT_EQ(offsetof(::cudaExternalMemoryHandleDesc, size),
              offsetof(ours::cudaExternalMemoryHandleDesc, size));
    EXPECT_EQ(offsetof(::cudaExternalMemoryHandleDesc, flags),
              offsetof(ours::cudaExternalMemoryHandleDesc, flags));
    EXPECT_EQ(sizeof(::cudaChannelFormatDesc), sizeof(ours::cudaChannelFormatDesc));
    EXPECT_EQ(sizeof(::cudaMemLocation), sizeof(ours::cudaMemLocation));
    EXPECT_EQ(static_cast<int>(::cudaMemcpyDeviceToDevice),
              static_cast<int>(ours::cudaMemcpyDeviceToDevice));
    EXPECT_EQ(static_cast<int>(::cudaExternalMemoryHandleTypeOpaqueFd),
              static_cast<int>(ours::cudaExternalMemoryHandleTypeOpaqueFd));
}

} // namespace

#else

TEST(RuntimeVendorDeclarations, NeedTheVendorsHeaders) {
    GTEST_SKIP() << "the vendor's toolkit is not installed";
}

#endif
