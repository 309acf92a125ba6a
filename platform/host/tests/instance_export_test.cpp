// `--export`: the hypergraph file's exact text on a hand-made fixture, and on a generated
// instance the three files against the job's own report: the counts, the 1-based pins, and
// both partitions scoring what the generator and the evaluation reported.
#include "metering/tests/child_process.h"
#include "platform/host/export_files.h"
#include "platform/host/instance_export.h"
#include "platform/host/seed_text.h"
#include "platform/host/solve_job.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace qev::host {
namespace {

namespace fs = std::filesystem;
using metering::testing::run_in_child;

// A fresh folder for one test, removed with everything in it at the end.
class ScratchFolder {
public:
    // The process id and test name keep concurrent test processes apart. Removing the path first
    // clears what an earlier process with the same id may have left.
    ScratchFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("qev-export-" + std::to_string(getpid()) + "-" + test->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // A copy would remove the folder while the other object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A file that is missing or empty gives an empty string, so a comparison with the expected text
// fails instead of throwing.
std::string read_text(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Keeps one entry per line, even for a blank line, so a hyperedge without nodes still counts and
// later lines keep their position. Reading a line stops at the first thing that is not a number; a
// missing file gives no lines at all.
std::vector<std::vector<std::uint64_t>> read_lines_of_numbers(const fs::path& path) {
    std::vector<std::vector<std::uint64_t>> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::istringstream numbers(line);
        lines.emplace_back();
        for (std::uint64_t n; numbers >> n;)
            lines.back().push_back(n);
    }
    return lines;
}

// The connectivity metric recounted from the exported files: every hyperedge costs the number
// of distinct parts among its nodes, less one.
std::uint64_t recount_metric(const std::vector<std::vector<std::uint64_t>>& hyperedges,
                             const std::vector<std::vector<std::uint64_t>>& parts) {
    std::uint64_t metric = 0;
    for (const auto& pins : hyperedges) {
        std::vector<std::uint64_t> touched;
        // Pins are 1-based while the lines of the partition file are indexed from 0. For a pin of
        // 0 the subtraction wraps to a huge index, and at() throws instead of reading a wrong
        // part.
        for (const std::uint64_t pin : pins)
            touched.push_back(parts.at(pin - 1).at(0));
        // std::unique drops only adjacent duplicates, hence the sort. Nodes in parts 2, 0, 2 sort
        // to 0, 2, 2, leaving two distinct parts and a cost of 1.
        std::sort(touched.begin(), touched.end());
        const auto distinct = std::unique(touched.begin(), touched.end()) - touched.begin();
        // A hyperedge without nodes costs 0; without this case 0 - 1 would wrap to a huge unsigned
        // value.
        metric += distinct == 0 ? 0 : static_cast<std::uint64_t>(distinct - 1);
    }
    return metric;
}

TEST(ExportFiles, HypergraphFileHasTheCountsThenOneLineOfOneBasedNodesPerHyperedge) {
    ScratchFolder folder;
    // Hyperedge i holds nodes[offsets[i]] up to, but not including, nodes[offsets[i + 1]]. The
    // equal offsets 2, 2 make the middle hyperedge empty, which must come out as a blank line; the
    // last one holds nodes 1, 2, 3, written as 2 3 4.
    const std::vector<std::int32_t> offsets{0, 2, 2, 5};
    const std::vector<std::int32_t> nodes{0, 3, 1, 2, 3};
    ASSERT_EQ(write_hypergraph_file(folder.path() / "h.hgr", 4, offsets, nodes), std::nullopt);
    EXPECT_EQ(read_text(folder.path() / "h.hgr"), "3 4\n1 4\n\n2 3 4\n");

    // Part numbers are written as they are, without the shift by one that nodes get.
    const std::vector<std::uint32_t> parts{2, 0, 63};
    ASSERT_EQ(write_partition_file(folder.path() / "p.part", parts), std::nullopt);
    EXPECT_EQ(read_text(folder.path() / "p.part"), "2\n0\n63\n");
}

TEST(ExportFiles, AWriteThatFailsIsReportedWithItsCause) {
    const std::vector<std::uint32_t> parts(1000, 7);
    // On Linux /dev/full opens normally and refuses the data with ENOSPC, so this reaches the
    // write failure, while the path below already fails at opening.
    const auto failed = write_partition_file("/dev/full", parts);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(*failed, "/dev/full cannot be written: No space left on device");
    const auto unopened = write_partition_file("/nonexistent/folder/p.part", parts);
    ASSERT_TRUE(unopened.has_value());
    EXPECT_EQ(*unopened, "/nonexistent/folder/p.part cannot be opened: No such file or directory");
}

TEST(ExportFiles, NoSolutionRemovesTheSolutionOfAnEarlierRun) {
    ScratchFolder folder;
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the export looks for it.
    std::ofstream(folder.path() / "solution.part") << "0\n";
    EXPECT_EQ(export_solution(folder.path(), std::nullopt), std::nullopt);
    EXPECT_FALSE(fs::exists(folder.path() / "solution.part"));
    // Removing is repeatable: an absent file is no error.
    EXPECT_EQ(export_solution(folder.path(), std::nullopt), std::nullopt) << "nothing to remove";
}

// Both job tests here use the same 300 hyperedges, seed and budget of 2^40, so they differ only in
// the export folder.
SolveJobOptions exporting_job(const fs::path& dir) {
    SolveJobOptions options{QEV_PLUGIN_PATH, QEV_MODULE_FILE, 300, *read_seed_text("5eed"),
                            std::int64_t{1} << 40};
    options.export_dir = dir.string();
    return options;
}

TEST(InstanceExport, FilesHoldTheInstanceAndThePartitionsTheReportScored) {
    ScratchFolder folder;
    // Several missing levels, so the job has to create the parents as well.
    const fs::path dir = folder.path() / "not" / "yet" / "made";
    // std::exit hands the job's status to the parent and does not unwind the stack, so the child
    // does not run the folder's destructor and the files stay for the checks below.
    const auto outcome = run_in_child([&] { std::exit(run_solve_job(exporting_job(dir))); });
    ASSERT_EQ(outcome.exit_status, 0) << outcome.output;
    std::smatch report;
    // The groups are 1 nodes, 2 connections, 3 baseline and 4 achieved connectivity. [^]* crosses
    // line ends, which a dot does not. Asking for a valid partition means this test needs a
    // plug-in that solves the instance.
    ASSERT_TRUE(std::regex_search(
        outcome.output, report,
        std::regex("instance: 300 hyperedges, ([0-9]+) nodes, 64 parts of at most [0-9]+ nodes, "
                   "([0-9]+) connections\nbaseline connectivity: ([0-9]+)\n[^]*"
                   "achieved connectivity: ([0-9]+) \\(valid partition\\)\n")))
        << outcome.output;
    EXPECT_TRUE(outcome.output.ends_with("exported to " + dir.string() + "\n")) << outcome.output;
    const std::uint64_t num_nodes = std::stoull(report[1]);

    auto hypergraph = read_lines_of_numbers(dir / "instance.hgr");
    ASSERT_FALSE(hypergraph.empty());
    EXPECT_EQ(hypergraph.front(), (std::vector<std::uint64_t>{300, num_nodes}));
    // With the header gone, each remaining line is one hyperedge, as recount_metric expects.
    hypergraph.erase(hypergraph.begin());
    ASSERT_EQ(hypergraph.size(), 300u);
    std::uint64_t pins = 0;
    // Index 0 stays unused because pins start at 1; the count below therefore begins one past it.
    std::vector<bool> seen(num_nodes + 1, false);
    for (const auto& hyperedge : hypergraph) {
        pins += hyperedge.size();
        for (const std::uint64_t pin : hyperedge) {
            // The range is asserted before the pin is used as an index into seen.
            ASSERT_GE(pin, 1u);
            ASSERT_LE(pin, num_nodes);
            seen[pin] = true;
        }
    }
    EXPECT_EQ(pins, std::stoull(report[2]));
    // Together with the range check this shows that the pins cover exactly 1 to num_nodes. A file
    // numbered from 0 would fail at its first 0.
    EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), static_cast<long>(num_nodes))
        << "the last node is numbered num_nodes";

    // Each file is scored independently of the job, against the number the report printed for it.
    for (const auto& [file, metric] : {std::pair{"baseline.part", std::stoull(report[3])},
                                       std::pair{"solution.part", std::stoull(report[4])}}) {
        const auto parts = read_lines_of_numbers(dir / file);
        ASSERT_EQ(parts.size(), num_nodes) << file;
        for (const auto& part : parts) {
            // A line must hold exactly one number before part[0] may be read.
            ASSERT_EQ(part.size(), 1u) << file;
            ASSERT_LT(part[0], 64u) << file;
        }
        EXPECT_EQ(recount_metric(hypergraph, parts), metric) << file;
    }
}

TEST(InstanceExport, AFolderThatCannotBeMadeEndsTheJobBeforeTheSolve) {
    ScratchFolder folder;
    // A regular file stands where a parent folder is needed, so creating the folder fails with
    // ENOTDIR, even for a user whom permissions would not stop.
    std::ofstream(folder.path() / "file") << "in the way\n";
    const fs::path dir = folder.path() / "file" / "out";
    const auto outcome = run_in_child([&] { std::exit(run_solve_job(exporting_job(dir))); });
    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_TRUE(outcome.output.ends_with("export to " + dir.string() + " failed: cannot create " +
                                         dir.string() + ": Not a directory\n"))
        << outcome.output;
    // The report names the plug-in before the solve, so the absence of that line shows the job
    // stopped earlier.
    EXPECT_EQ(outcome.output.find("plug-in:"), std::string::npos) << "no solve: " << outcome.output;
}

} // namespace
} // namespace qev::host
