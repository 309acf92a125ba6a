#pragma once
// `qev-host --export DIR`: the instance, the generator's partition and the plug-in's partition
// as files that any partitioner can read, so that it can be compared on the same instance:
// DIR/instance.hgr, DIR/baseline.part and DIR/solution.part (see export_files.h).
#include "devbind/src/driver/safe/core/stream.h"
#include "qev-challenges/src/hypergraph/challenge.h"
#include "qev-challenges/src/hypergraph/solution.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qev::host {

// Asks the development driver to keep a copy of every partition that generation scores as its
// baseline from now on, since generation releases it. Call before generating. Gives the
// failure, if any (a driver without that control).
std::optional<std::string> keep_baseline_partition();

// Creates `dir` when missing and writes instance.hgr and baseline.part. The baseline partition
// is the last one the driver kept, which is this instance's when called right after
// generation. Gives the failure, if any.
std::optional<std::string> export_instance(const std::filesystem::path& dir,
                                           const qev_challenges::hypergraph::Challenge& challenge,
                                           const devbind::driver::safe::CudaStream& stream);

// Writes solution.part, or removes a solution.part of an earlier run when there is no
// solution, so that the folder never pairs an instance with another's answer.
std::optional<std::string>
export_solution(const std::filesystem::path& dir,
                const std::optional<qev_challenges::hypergraph::Solution>& solution);

} // namespace qev::host
