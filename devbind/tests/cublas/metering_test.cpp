// The metering of the cuBLAS entry points: each call adds its fuel to __devbind_fuel_used and
// folds its own constant into __devbind_runtime_signature before it reaches the library, which
// receives the arguments unchanged.
#include "devbind/src/cublas/sys/entry_points.h"
#include "devbind/src/cublas/sys/metering.h"
#include "devbind/tests/cublas/blas_control.h"

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

namespace devbind::testing {
namespace {

using namespace cublas::sys;

// One call of an entry point with distinct arguments: each argument is 0x100 times its place
// plus 0x10, as an integer, an enumerator or an address that nothing dereferences.
struct EntryCall {
    const char* name;
    // What one call must fold into the signature, computed from the entry point's name.
    std::uint64_t signature;
    // Kept as 64-bit values whatever the parameter types, the form in which the trace is compared.
    std::vector<std::uint64_t> arguments;
    // A plain function pointer hides the differing parameter lists, so all entry points fit in one
    // vector.
    void (*call)(const std::vector<std::uint64_t>&);
};

template <class T>
T argument_value(std::uint64_t value) {
    // No single cast serves both kinds: static_cast cannot make a pointer from an integer, and
    // reinterpret_cast cannot convert between integer types. The branch not taken is discarded at
    // compile time.
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<std::uintptr_t>(value));
    } else {
        return static_cast<T>(value);
    }
}

// Deduces the parameter count from the function's type; the pointer itself is not used.
template <class Result, class... Params>
std::size_t arity(Result (*)(Params...)) {
    return sizeof...(Params);
}

template <class Result, class... Params, std::size_t... I>
void call_with(Result (*entry)(Params...), const std::vector<std::uint64_t>& values,
               std::index_sequence<I...>) {
    static_cast<void>(entry(argument_value<Params>(values[I])...));
}

template <class Result, class... Params>
void call_with(Result (*entry)(Params...), const std::vector<std::uint64_t>& values) {
    // Supplies the indices 0 to n-1 for the overload above.
    call_with(entry, values, std::index_sequence_for<Params...>{});
}

std::vector<std::uint64_t> distinct_arguments(std::size_t count) {
    std::vector<std::uint64_t> values;
    for (std::size_t i = 0; i < count; ++i) {
        // The first three are 0x110, 0x210 and 0x310. As no two are equal, swapped or repeated
        // arguments show up in the trace.
        values.push_back(0x100 * (i + 1) + 0x10);
    }
    return values;
}

const std::vector<EntryCall>& every_entry_call() {
    // The macro turns each entry of the .def list into one row, so a new entry point joins the
    // tests by itself, but the expected count of 505 must then be raised.
    static const std::vector<EntryCall> calls = {
#define DEVBIND_CUBLAS_ENTRY(name, result, params, args)                                           \
    {#name, signature_constant(#name), distinct_arguments(arity(&loaded::name)),                   \
     [](const std::vector<std::uint64_t>& values) { call_with(&loaded::name, values); }},
#include "devbind/src/cublas/sys/entry_points.def"
    };
    return calls;
}

class CublasMetering : public BlasControlTest {};

TEST_F(CublasMetering, EveryEntryPointChargesItsOwnConstantAndPassesItsArgumentsUnchanged) {
    // Entry points with behaviour would follow the made-up addresses: they are made to fail.
    for (const char* real :
         {"cublasCreate_v2", "cublasDestroy_v2", "cublasSetStream_v2", "cublasGetStream_v2",
          "cublasSetPointerMode_v2", "cublasGetPointerMode_v2", "cublasSgemm_v2"}) {
        ASSERT_TRUE(blas.inject(real, CUBLAS_STATUS_INVALID_VALUE, 0));
    }
    const std::vector<EntryCall>& calls = every_entry_call();
    ASSERT_EQ(calls.size(), 505U);
    for (const EntryCall& entry : calls) {
        // A snapshot for each entry point ties a wrong charge to its name.
        const Charges before = Charges::now();
        entry.call(entry.arguments);
        const Charges charged = Charges::now().since(before);
        // cublasSgemm_v2's sizes m, n, k are its fourth to sixth arguments.
        const std::uint64_t fuel =
            std::string(entry.name) == "cublasSgemm_v2"
                ? 5 * entry.arguments[3] * entry.arguments[4] * entry.arguments[5]
                : 5;
        // For cublasSgemm_v2 the sizes are 0x410, 0x510 and 0x610, that is 1040, 1296 and 1552,
        // which gives 10,459,238,400. That is more than 32 bits hold, so a narrower product would
        // fail here.
        EXPECT_EQ(charged.fuel, fuel) << entry.name;
        EXPECT_EQ(charged.signature, entry.signature) << entry.name;
        const std::vector<standin_blas::TracedCall> trace = blas.trace();
        ASSERT_FALSE(trace.empty()) << entry.name;
        // Catches an entry point that is wired to another library function.
        EXPECT_EQ(trace.back().entry_point, entry.name);
        EXPECT_EQ(trace.back().arguments, entry.arguments) << entry.name;
    }
    // The loop looks only at the last traced call, so an entry point that called the library twice
    // would be noticed only here.
    EXPECT_EQ(blas.trace().size(), 505U) << "one library call per entry-point call";
}

TEST_F(CublasMetering, TheConstantsAreFixedPerNameAndDiffer) {
    std::set<std::uint64_t> constants;
    for (const EntryCall& entry : every_entry_call()) {
        // Folding in 0 would leave the signature unchanged, and the call would not show in it.
        EXPECT_NE(entry.signature, 0U) << entry.name;
        constants.insert(entry.signature);
    }
    // The set drops duplicates, so the full count proves the constants distinct. Two equal ones
    // would cancel each other out.
    EXPECT_EQ(constants.size(), 505U);
}

struct SizedCase {
    int m, n, k;
    std::uint64_t fuel;
};

TEST_F(CublasMetering, SgemmChargesFiveTimesTheSizesProductModulo64Bits) {
    // Negative sizes are sign-extended: -1 gives 2^64 - 5. For three sizes of 2^21 the product is
    // 2^63, and five times that wraps back to 2^63. Three times -2^31 gives -5 * 2^93, a multiple
    // of 2^64, hence 0.
    const SizedCase cases[] = {
        {1024, 1024, 1024, 5'368'709'120ULL},
        {0, 1024, 1024, 0},
        {1024, 0, 1024, 0},
        {1024, 1024, 0, 0},
        {-1, 1, 1, static_cast<std::uint64_t>(-5)},
        {-2, -3, 4, 120},
        {2'097'152, 2'097'152, 2'097'152, 9'223'372'036'854'775'808ULL},
        {2'147'483'647, 2'147'483'647, 2'147'483'647, 4'611'686'050'639'642'619ULL},
        {-2'147'483'647 - 1, -2'147'483'647 - 1, -2'147'483'647 - 1, 0},
    };
    // cuBLAS rejects each of them; the charge is made all the same.
    ASSERT_TRUE(blas.inject("cublasSgemm_v2", CUBLAS_STATUS_INVALID_VALUE, 0));
    for (const SizedCase& c : cases) {
        const Charges before = Charges::now();
        EXPECT_EQ(loaded::cublasSgemm_v2(nullptr, CUBLAS_OP_N, CUBLAS_OP_N, c.m, c.n, c.k, nullptr,
                                         nullptr, 1, nullptr, 1, nullptr, nullptr, 1),
                  CUBLAS_STATUS_INVALID_VALUE);
        const Charges charged = Charges::now().since(before);
        EXPECT_EQ(charged.fuel, c.fuel) << c.m << " " << c.n << " " << c.k;
        // The constant is folded in even where the fuel charged is 0.
        EXPECT_EQ(charged.signature, signature_constant("cublasSgemm_v2"));
    }
}

TEST_F(CublasMetering, OtherProductsChargeTheFlatAmountWhateverTheirSizes) {
    const Charges before = Charges::now();
    EXPECT_EQ(loaded::cublasSgemm_v2_64(nullptr, CUBLAS_OP_N, CUBLAS_OP_N, 1 << 30, 1 << 30,
                                        1 << 30, nullptr, nullptr, 1, nullptr, 1, nullptr, nullptr,
                                        1),
              CUBLAS_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(loaded::cublasDgemm_v2(nullptr, CUBLAS_OP_N, CUBLAS_OP_N, 1024, 1024, 1024, nullptr,
                                     nullptr, 1, nullptr, 1, nullptr, nullptr, 1),
              CUBLAS_STATUS_NOT_SUPPORTED);
    // Two calls at 5 each, although both are matrix products with large sizes: only cublasSgemm_v2
    // is charged by size.
    EXPECT_EQ(Charges::now().since(before).fuel, 10U);
}

TEST_F(CublasMetering, AnEvenNumberOfCallsLeavesTheSignatureWhereItWas) {
    const Charges before = Charges::now();
    loaded::cublasGetStatusName(CUBLAS_STATUS_SUCCESS);
    loaded::cublasGetStatusString(CUBLAS_STATUS_SUCCESS);
    loaded::cublasGetStatusName(CUBLAS_STATUS_SUCCESS);
    // The two cublasGetStatusName calls cancel out, which leaves the constant of the single
    // cublasGetStatusString call.
    EXPECT_EQ(Charges::now().since(before).signature, signature_constant("cublasGetStatusString"));
    loaded::cublasGetStatusString(CUBLAS_STATUS_SUCCESS);
    const Charges charged = Charges::now().since(before);
    EXPECT_EQ(charged.signature, 0U);
    // Fuel only adds up, so it still tells these four calls from none, which the signature no
    // longer can.
    EXPECT_EQ(charged.fuel, 20U);
}

TEST_F(CublasMetering, ConcurrentCallsLoseNoCharge) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 1001; // odd: each thread folds the constant once in the end
    const Charges before = Charges::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kCalls; ++i) {
                loaded::cublasGetStatusName(CUBLAS_STATUS_SUCCESS);
            }
        });
    }
    for (std::thread& thread : threads) {
        // All threads must be done before the counters are read, or charges still to come would
        // look lost.
        thread.join();
    }
    const Charges charged = Charges::now().since(before);
    // 5 * 8 * 1001 = 40,040; an update lost between two threads would leave less.
    EXPECT_EQ(charged.fuel, 5U * kThreads * kCalls);
    EXPECT_EQ(charged.signature, 0U)
        << "eight odd counts fold the constant an even number of times";
}

} // namespace
} // namespace devbind::testing
