#pragma once
// The settings of one compilation and the compiler options they stand for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devbind::nvrtc::safe {

// An absent field or an empty list gives no option.
struct CompileSettings {
    std::optional<bool> ftz;
    std::optional<bool> prec_sqrt;
    std::optional<bool> prec_div;
    std::optional<bool> fmad;
    std::optional<bool> enable_fmad; // "--fmad=true" when true, nothing otherwise
    std::optional<std::uint64_t> maxrregcount;
    std::vector<std::string> include_paths;
    std::optional<std::string_view> gpu_architecture; // not owned: it must outlive the settings
    std::vector<std::string> extra_options;
};

// The options in their fixed order, values passed on as they are.
std::vector<std::string> build_options(CompileSettings settings);

} // namespace devbind::nvrtc::safe
