#include "platform/host/instance_export.h"

#include "devbind/src/driver/safe/buffer_ops.h"
#include "platform/host/export_files.h"

#include <cstdint>
#include <dlfcn.h>
#include <memory>
#include <system_error>
#include <vector>

namespace qev::host {

namespace {

namespace safe = devbind::driver::safe;
namespace hypergraph = qev_challenges::hypergraph;

struct LibraryCloser {
    void operator()(void* library) const noexcept { dlclose(library); }
};

// The generator's partition in the instance's node numbering. Generation releases it, so it is
// read from the record the development module keeps of its last node shuffle.
std::optional<std::string> read_baseline_partition(const std::string& module_path,
                                                   std::uint32_t num_nodes,
                                                   std::vector<std::uint32_t>& partition) {
    const std::unique_ptr<void, LibraryCloser> module(dlopen(module_path.c_str(), RTLD_NOW));
    if (!module)
        return std::string("cannot open the module: ") + dlerror();
    using Record = std::uint64_t (*)(std::int32_t*, std::uint64_t);
    const auto record =
        reinterpret_cast<Record>(dlsym(module.get(), "qev_module_last_shuffled_partition"));
    if (!record)
        return module_path + " keeps no record of the baseline partition";
    std::vector<std::int32_t> recorded(record(nullptr, 0));
    if (recorded.size() != num_nodes)
        return "the module's baseline partition has " + std::to_string(recorded.size()) +
               " nodes, the instance " + std::to_string(num_nodes);
    record(recorded.data(), recorded.size());
    partition.assign(recorded.begin(), recorded.end());
    return std::nullopt;
}

} // namespace

std::optional<std::string> export_instance(const std::filesystem::path& dir,
                                           const hypergraph::Challenge& challenge,
                                           const safe::CudaStream& stream,
                                           const std::string& module_path) {
    std::vector<std::uint32_t> baseline;
    if (auto failed = read_baseline_partition(module_path, challenge.num_nodes, baseline))
        return failed;
    auto offsets = safe::memcpy_dtov(stream, challenge.d_hyperedge_offsets);
    if (offsets.is_err())
        return "reading the hyperedge offsets: " + offsets.err()->describe();
    auto nodes = safe::memcpy_dtov(stream, challenge.d_hyperedge_nodes);
    if (nodes.is_err())
        return "reading the hyperedge nodes: " + nodes.err()->describe();

    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return "cannot create " + dir.string() + ": " + error.message();
    if (auto failed = write_hypergraph_file(dir / "instance.hgr", challenge.num_nodes,
                                            *offsets.ok(), *nodes.ok()))
        return failed;
    return write_partition_file(dir / "baseline.part", baseline);
}

std::optional<std::string> export_solution(const std::filesystem::path& dir,
                                           const std::optional<hypergraph::Solution>& solution) {
    const std::filesystem::path path = dir / "solution.part";
    if (solution)
        return write_partition_file(path, solution->partition.span());
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error)
        return "cannot remove " + path.string() + ": " + error.message();
    return std::nullopt;
}

} // namespace qev::host
