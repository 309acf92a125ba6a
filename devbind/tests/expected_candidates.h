#pragma once
// The 26 file names the driver loader tries, in order.
#include <string>
#include <vector>

namespace devbind::testing {

inline std::vector<std::string> expected_driver_candidates() {
    std::vector<std::string> names;
    for (const std::string base : {"cuda", "nvcuda"}) {
        for (const char* form :
             {"lib%.so", "lib%64.so", "lib%64_12.so", "lib%64_126.so", "lib%64_126_0.so",
              "lib%64_120_6.so", "lib%64_10.so", "lib%64_120_0.so", "lib%64_9.so", "lib%.so.12",
              "lib%.so.11", "lib%.so.10", "lib%.so.1"}) {
            std::string name = form;
            name.replace(name.find('%'), 1, base);
            names.push_back(name);
        }
    }
    return names;
}

} // namespace devbind::testing
