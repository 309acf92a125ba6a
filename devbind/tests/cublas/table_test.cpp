// The tables against the stand-in libraries: which file is opened, how often, and what each
// slot holds. The cases about the first load need a process of their own, which ctest gives
// every case.
#include "devbind/tests/cublas/library_cases.h"
#include "devbind/tests/first_load.h"
#include "devbind/tests/loader_calls.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace devbind::testing {
namespace {

// Every slot of a table with the name it was resolved for, in table order.
struct Slot {
    const char* name;
    void* address;
};

// The entry list is included inside the braces, so each entry expands to one initializer: its name
// as text and the pointer the table holds in the member of that name. The order is the list's own.
std::vector<Slot> cublas_slots(const cublas::sys::loaded::Lib& table) {
    return {
#define DEVBIND_CUBLAS_ENTRY(name, result, params, args)                                           \
    {#name, reinterpret_cast<void*>(table.name)},
#include "devbind/src/cublas/sys/entry_points.def"
    };
}

std::vector<Slot> cublaslt_slots(const cublaslt::sys::loaded::Lib& table) {
    return {
#define DEVBIND_CUBLASLT_ENTRY(name, result, params, args)                                         \
    {#name, reinterpret_cast<void*>(table.name)},
#include "devbind/src/cublaslt/sys/entry_points.def"
    };
}

// The library handle follows the last slot.
static_assert(offsetof(cublas::sys::loaded::Lib, library) == 505 * sizeof(void*));
// With 8-byte pointers the handle is at byte 352 here and at 4040 in the cuBLAS table; a slot
// added or dropped without changing the count stops the build.
static_assert(offsetof(cublaslt::sys::loaded::Lib, library) == 44 * sizeof(void*));

void expect_slots_in_byte_order_resolved_from(const std::vector<Slot>& slots, const char* file) {
    // Looks each name up again through a second handle. The addresses can be compared because a
    // library already loaded in the process is not mapped a second time, so callers load the table
    // first.
    void* library = open_unrecorded(file);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_TRUE(std::is_sorted(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
        // Comparing the char pointers themselves would order addresses. As views they compare by
        // bytes, so cublasSetStream_v2 precedes cublasSgemm_v2 because 'e' is below 'g'.
        return std::string_view(a.name) < std::string_view(b.name);
    }));
    for (const Slot& slot : slots) {
        EXPECT_EQ(slot.address, dlsym(library, slot.name)) << slot.name;
    }
    dlclose(library);
}

TEST(CublasTable, HoldsEveryEntryPointInByteOrderOfTheNames) {
    const std::vector<Slot> slots = cublas_slots(cublas::sys::loaded::culib());
    // The indices below reach 504, so a wrong size has to end the test before they are read.
    ASSERT_EQ(slots.size(), 505U);
    EXPECT_STREQ(slots[0].name, "cublasAsumEx");
    EXPECT_STREQ(slots[308].name, "cublasSetStream_v2");
    EXPECT_STREQ(slots[327].name, "cublasSgemm_v2");
    EXPECT_STREQ(slots[504].name, "cublasZtrttp");
    expect_slots_in_byte_order_resolved_from(slots, "libcublas.so");
}

TEST(CublasLtTable, HoldsEveryEntryPointInByteOrderOfTheNames) {
    const std::vector<Slot> slots = cublaslt_slots(cublaslt::sys::loaded::culib());
    ASSERT_EQ(slots.size(), 44U);
    EXPECT_STREQ(slots[0].name, "cublasLtCreate");
    EXPECT_STREQ(slots[43].name, "cublasLtMatrixTransformDescSetAttribute");
    expect_slots_in_byte_order_resolved_from(slots, "libcublasLt.so");
}

class LoadedOnce : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(LoadedOnce, ConcurrentFirstUsesOpenTheLibraryOnceAndNotTheOther) {
    const LibraryCase& c = GetParam();
    // A library loaded earlier in this process would leave no first use to observe.
    if (c.loaded() || c.other_loaded())
        GTEST_SKIP() << kFirstLoadNeedsItsOwnProcess;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            // Holds the threads back until all eight exist, so that their first uses can overlap.
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int call = 0; call < 100; ++call) {
                c.use();
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        // Joining first means no thread is still using the loader's record when it is read; 8 *
        // 100 uses must have left one opened name.
        thread.join();
    }
    EXPECT_EQ(loader_calls().opened_names, std::vector<std::string>{c.first_file});
    EXPECT_TRUE(loader_calls().closed_handles.empty());
    EXPECT_TRUE(c.loaded());
    EXPECT_FALSE(c.other_loaded()) << "loading one library does not load the other";
}

INSTANTIATE_TEST_SUITE_P(Libraries, LoadedOnce, ::testing::ValuesIn(kLibraryCases), kLibraryName);

TEST(CublasTable, EveryUseReturnsTheSameTable) {
    const auto* first = &cublas::sys::loaded::culib();
    EXPECT_EQ(&cublas::sys::loaded::culib(), first);
    EXPECT_EQ(cublas::sys::loaded::LIB.get(), first);
}

} // namespace
} // namespace devbind::testing
