#pragma once
// The text files an instance is exported as, for partitioners outside this system: the
// hypergraph in the hMETIS format and a partition as one part index a line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace qev::host {

// The first line holds the hyperedge and node counts; then every hyperedge has one line of
// its nodes, numbered from 1. Unweighted: the metric counts nodes and hyperedges alike.
// `offsets` has one entry more than there are hyperedges. Gives the failure, if any.
std::optional<std::string> write_hypergraph_file(const std::filesystem::path& path,
                                                 std::uint32_t num_nodes,
                                                 std::span<const std::int32_t> offsets,
                                                 std::span<const std::int32_t> nodes);

// The part of every node, in node order, one a line. Gives the failure, if any.
std::optional<std::string> write_partition_file(const std::filesystem::path& path,
                                                std::span<const std::uint32_t> parts);

} // namespace qev::host
