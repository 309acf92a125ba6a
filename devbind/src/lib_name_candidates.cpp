/*
 * Builds the candidate file names of a GPU library by joining prefix, base name, optional pointer
 * width and version, and suffix.
 */
#include "devbind/src/lib_name_candidates.h"

namespace devbind {

namespace {

constexpr std::string_view prefix = "lib";
constexpr std::string_view suffix = ".so";
constexpr std::string_view pointer_width = "64";
constexpr std::string_view major = "12";
constexpr std::string_view minor = "6";

std::string join(std::initializer_list<std::string_view> parts) {
    std::string name;
    for (std::string_view part : parts)
        name += part;
    return name;
}

} // namespace

std::vector<std::string> get_lib_name_candidates(std::string_view base_name) {
    const std::string_view n = base_name;
    const std::string_view p = prefix, s = suffix, w = pointer_width, M = major, m = minor;
    // The order matters, because the loader keeps the first name that opens: unversioned names
    // come before versioned ones. For "cuda" the fourth entry is libcuda64_126.so and the sixth
    // libcuda64_120_6.so.
    return {
        join({p, n, s}),
        join({p, n, w, s}),
        join({p, n, w, "_", M, s}),
        join({p, n, w, "_", M, m, s}),
        join({p, n, w, "_", M, m, "_0", s}),
        join({p, n, w, "_", M, "0_", m, s}),
        join({p, n, w, "_10", s}),
        join({p, n, w, "_", M, "0_0", s}),
        join({p, n, w, "_9", s}),
        join({p, n, s, ".", M}),
        join({p, n, s, ".11"}),
        join({p, n, s, ".10"}),
        join({p, n, s, ".1"}),
    };
}

} // namespace devbind
