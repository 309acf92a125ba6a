#pragma once
// The file names under which a GPU library is looked for, in the order they are tried.
#include <string>
#include <string_view>
#include <vector>

namespace devbind {

// The 13 candidate file names of one base name ("cuda" gives "libcuda.so" first and
// "libcuda.so.1" last). No directory: the dynamic loader's own search rules apply.
std::vector<std::string> get_lib_name_candidates(std::string_view base_name);

} // namespace devbind
