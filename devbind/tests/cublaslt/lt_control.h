#pragma once
// The stand-in cuBLASLt library's control, reset before each test, and the calls it recorded.
#include "platform/libs/cublas/control_client.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace devbind::testing {

class LtControl {
public:
    LtControl() = default;

    void set_up() {
        ASSERT_TRUE(control) << control.error();
        control.reset();
    }
    void tear_down() const { EXPECT_EQ(control.live(), 0U) << "cuBLASLt objects left"; }

    // The calls of `entry_point`, in order.
    std::vector<standin_blas::TracedCall> calls_of(const std::string& entry_point) const {
        std::vector<standin_blas::TracedCall> found;
        for (const standin_blas::TracedCall& call : control.trace()) {
            if (call.entry_point == entry_point) {
                found.push_back(call);
            }
        }
        return found;
    }

    // (attribute, value, size) of each attribute write, in order.
    struct Write {
        std::uint64_t attribute;
        std::uint64_t value;
        std::uint64_t size;
        friend bool operator==(const Write&, const Write&) = default;
    };
    std::vector<Write> writes(const std::string& setter) const {
        std::vector<Write> found;
        for (const standin_blas::TracedCall& call : calls_of(setter)) {
            found.push_back({call.arguments.at(1), call.value, call.arguments.at(3)});
        }
        return found;
    }

    standin_blas::ControlClient control{"libcublasLt.so"};
};

inline void PrintTo(const LtControl::Write& w, std::ostream* out) {
    *out << "{attribute " << w.attribute << ", value " << w.value << ", size " << w.size << "}";
}

} // namespace devbind::testing
