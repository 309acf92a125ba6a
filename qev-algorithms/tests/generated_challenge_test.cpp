// solve_challenge on instances that generate_instance built on the stand-in driver: every
// partition it saves passes the package's evaluation, with a metric no worse than the
// generator's own baseline.
#include "qev-algorithms/tests/saved_solutions.h"
#include "qev-algorithms/tests/standin_fixture.h"
#include "qev-binary/src/solver.h"
#include "qev-challenges/src/hypergraph/evaluate_connectivity_metric.h"
#include "qev-challenges/src/hypergraph/generate_instance.h"

namespace tarnvel::test {
namespace {

namespace hypergraph = qev_challenges::hypergraph;

// Its members are public because solve_and_evaluate is a free function and reaches the context
// only through them.
class GeneratedChallenge : public StandinTest {
public:
    // Loads the module anew on each call, so the generator, the solver and the evaluation each get
    // a reference of their own to use up.
    safe::CountedRef<safe::CudaModule> another_module() const {
        return context_->load_module(safe::Ptx::from_file(QEV_KERNEL_MODULE)).unwrap();
    }
    safe::CountedRef<safe::CudaStream> stream() const { return context_->default_stream(); }
};

struct Outcome {
    std::uint64_t metric;
    std::uint64_t baseline;
    std::vector<std::uint32_t> partition;
};

// Generates the instance of `seed_byte`, solves it and evaluates the one saved partition.
void solve_and_evaluate(GeneratedChallenge& fixture, std::uint8_t seed_byte,
                        std::uint32_t num_hyperedges, Outcome& outcome) {
    hypergraph::Seed seed{};
    seed[0] = seed_byte;
    auto generated = hypergraph::generate_instance(seed, hypergraph::Track{num_hyperedges},
                                                   fixture.another_module(), fixture.stream());
    // ASSERT macros return from the enclosing function and so need one that returns void; that is
    // why the result leaves through `outcome`, which keeps its old content on a failure.
    ASSERT_TRUE(generated.is_ok()) << generated.err()->describe();
    const Challenge& challenge = *generated.ok();

    SavedSolutions saved;
    QevDeviceProp prop{};
    // block_size_for caps this at 256 threads a block.
    prop.maxThreadsPerBlock = 1024;
    // The solver takes the challenge and handles as C types. into_raw gives up this side's
    // ownership, so each reference passes to the callee.
    auto solved = solve_challenge(
        reinterpret_cast<const QevChallenge*>(&challenge), &saved, &save_table, nullptr,
        reinterpret_cast<QevCudaModuleBlock*>(fixture.another_module().into_raw()),
        reinterpret_cast<QevCudaStreamBlock*>(fixture.stream().into_raw()), &prop);
    ASSERT_TRUE(solved.is_ok()) << solved.err()->describe();
    ASSERT_EQ(saved.calls, 1);

    // Judged by the challenge package's own evaluation, not by anything the solver reports.
    const hypergraph::Solution solution{hypergraph::PartitionVector(saved.partition)};
    auto metric = hypergraph::evaluate_connectivity_metric(
        challenge, solution, fixture.another_module(), fixture.stream());
    ASSERT_TRUE(metric.is_ok()) << metric.err()->describe();
    outcome = {*metric.ok(), challenge.baseline_connectivity_metric, saved.partition};
}

TEST_F(GeneratedChallenge, SolutionsPassTheEvaluationAndMatchOrBeatTheBaseline) {
    struct Case {
        std::uint8_t seed_byte;
        std::uint32_t num_hyperedges;
    };
    // All three sizes lie below 5000, where the cluster size is 2. A tie with the baseline is
    // accepted here, unlike in the tests below.
    for (const Case& c : {Case{1, 400}, Case{2, 400}, Case{3, 600}}) {
        SCOPED_TRACE(c.seed_byte);
        Outcome outcome{};
        solve_and_evaluate(*this, c.seed_byte, c.num_hyperedges, outcome);
        EXPECT_LE(outcome.metric, outcome.baseline);
    }
}

TEST_F(GeneratedChallenge, BeatsTheBaselineOnAThousandHyperedges) {
    Outcome outcome{};
    solve_and_evaluate(*this, 4, 1000, outcome);
    EXPECT_LT(outcome.metric, outcome.baseline);
}

// From 5,000 hyperedges the cluster size comes from the solver's table.
TEST_F(GeneratedChallenge, BeatsTheBaselineWithTheSamePartitionForOneAndManyKernelThreads) {
    std::vector<Outcome> outcomes;
    // Both runs use seed byte 5 and 5000 hyperedges, so the thread count is the only difference
    // and the partition must not depend on how kernel threads interleave.
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        control.set_kernel_threads(threads);
        Outcome outcome{};
        solve_and_evaluate(*this, 5, 5000, outcome);
        EXPECT_LT(outcome.metric, outcome.baseline);
        outcomes.push_back(std::move(outcome));
    }
    // The thread setting outlives each solve, so it is put back once both runs are done.
    control.set_kernel_threads(0);
    // A fatal failure inside solve_and_evaluate leaves only that function, so both entries exist
    // even then.
    EXPECT_EQ(outcomes[0].partition, outcomes[1].partition);
}

} // namespace
} // namespace tarnvel::test
