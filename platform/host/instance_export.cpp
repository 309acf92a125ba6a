/*
 * Exports an instance and the partitions to compare on it. The baseline takes two steps: the
 * driver is first told to keep an argument of the scoring kernel, and after generation the last
 * kept copy is fetched from it. The hypergraph itself is read back from device buffers through the
 * stream. The solution is written separately, into the folder that the instance export created.
 * Each step returns its failure as text, and nothing means success.
 */
#include "platform/host/instance_export.h"

#include "devbind/src/driver/safe/buffer_ops.h"
#include "platform/driver/control_client.h"
#include "platform/host/export_files.h"

#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace qev::host {

namespace {

namespace safe = devbind::driver::safe;
namespace hypergraph = qev_challenges::hypergraph;

constexpr const char* kScoringKernel = "calc_connectivity_metric";
constexpr std::uint32_t kScoredPartitionArgument = 3;

// The generator's partition in the instance's node numbering. Generation releases it, so it is
// read from the copy the development driver kept of the buffer generation scored.
std::optional<std::string> read_baseline_partition(std::uint32_t num_nodes,
                                                   std::vector<std::uint32_t>& partition) {
    const standin::ControlClient driver;
    if (!driver)
        return "the driver keeps no copies of kernel arguments: " + driver.error();
    const std::vector<std::vector<unsigned char>> kept = driver.kept_buffers();
    if (kept.empty())
        return std::string("the driver kept no baseline partition");
    // The buffer is sized by the generated node count; the instance's nodes come first.
    const std::vector<unsigned char>& bytes = kept.back();
    // Counted in whole 32-bit entries. A longer buffer is accepted: 4096 kept bytes are 1024
    // entries, and an instance of 1000 nodes takes the first 1000. A shorter one is refused, as
    // the copy below would read past its end.
    if (bytes.size() / sizeof(std::uint32_t) < num_nodes)
        return "the kept baseline partition has " + std::to_string(bytes.size() / 4) +
               " nodes, the instance " + std::to_string(num_nodes);
    partition.resize(num_nodes);
    std::memcpy(partition.data(), bytes.data(), sizeof(std::uint32_t) * num_nodes);
    return std::nullopt;
}

} // namespace

std::optional<std::string> keep_baseline_partition() {
    const standin::ControlClient driver;
    // The request is made only on a working connection, and either failure is reported with the
    // driver's own error text.
    if (!driver || !driver.keep_argument(kScoringKernel, kScoredPartitionArgument))
        return "the driver keeps no copies of kernel arguments: " + driver.error();
    return std::nullopt;
}

std::optional<std::string> export_instance(const std::filesystem::path& dir,
                                           const hypergraph::Challenge& challenge,
                                           const safe::CudaStream& stream) {
    std::vector<std::uint32_t> baseline;
    // The baseline and both device arrays are fetched before the folder is touched, so a failure
    // in any of them leaves no new files behind.
    if (auto failed = read_baseline_partition(challenge.num_nodes, baseline))
        return failed;
    auto offsets = safe::memcpy_dtov(stream, challenge.d_hyperedge_offsets);
    if (offsets.is_err())
        return "reading the hyperedge offsets: " + offsets.err()->describe();
    auto nodes = safe::memcpy_dtov(stream, challenge.d_hyperedge_nodes);
    if (nodes.is_err())
        return "reading the hyperedge nodes: " + nodes.err()->describe();

    std::error_code error;
    // A folder that already exists is not an error here, so repeated exports can go to the same
    // place.
    std::filesystem::create_directories(dir, error);
    if (error)
        return "cannot create " + dir.string() + ": " + error.message();
    if (auto failed = write_hypergraph_file(dir / "instance.hgr", challenge.num_nodes,
                                            *offsets.ok(), *nodes.ok()))
        return failed;
    // Written last; if this fails, the new instance.hgr stays in the folder beside whatever
    // baseline.part was there.
    return write_partition_file(dir / "baseline.part", baseline);
}

std::optional<std::string> export_solution(const std::filesystem::path& dir,
                                           const std::optional<hypergraph::Solution>& solution) {
    const std::filesystem::path path = dir / "solution.part";
    // The folder is not created here, so export_instance must have succeeded first or the folder
    // must already exist.
    if (solution)
        return write_partition_file(path, solution->partition.span());
    std::error_code error;
    // Removing a file that does not exist sets no error, so a first run without a solution
    // succeeds.
    std::filesystem::remove(path, error);
    if (error)
        return "cannot remove " + path.string() + ": " + error.message();
    return std::nullopt;
}

} // namespace qev::host
