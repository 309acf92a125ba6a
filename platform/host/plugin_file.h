#pragma once
// A look at a plug-in file before the platform's loader maps it. The loader maps the file's
// loadable segments as they are described, and touching a page past the end of a cut-short
// file ends the process with a bus error; here that becomes a clear refusal instead.
#include <string>

namespace qev::host {

// Why the file cannot be loaded, or "" when it may be handed to the loader (which gives its
// own clear errors for a file that is missing or not a shared object of this machine).
std::string problem_with_plugin_file(const std::string& path);

} // namespace qev::host
