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

class GeneratedChallenge : public StandinTest {
protected:
    safe::CountedRef<safe::CudaModule> another_module() const {
        return context_->load_module(safe::Ptx::from_file(QEV_KERNEL_MODULE)).unwrap();
    }
};

TEST_F(GeneratedChallenge, SolutionsPassTheEvaluationAndMatchOrBeatTheBaseline) {
    struct Case {
        std::uint8_t seed_byte;
        std::uint32_t num_hyperedges;
    };
    for (const Case& c : {Case{1, 400}, Case{2, 400}, Case{3, 600}}) {
        SCOPED_TRACE(c.seed_byte);
        hypergraph::Seed seed{};
        seed[0] = c.seed_byte;
        auto generated =
            hypergraph::generate_instance(seed, hypergraph::Track{c.num_hyperedges},
                                          another_module(), context_->default_stream());
        ASSERT_TRUE(generated.is_ok()) << generated.err()->describe();
        const Challenge& challenge = *generated.ok();

        SavedSolutions saved;
        QevDeviceProp prop{};
        prop.maxThreadsPerBlock = 1024;
        auto solved = solve_challenge(
            reinterpret_cast<const QevChallenge*>(&challenge), &saved, &save_table, nullptr,
            reinterpret_cast<QevCudaModuleBlock*>(another_module().into_raw()),
            reinterpret_cast<QevCudaStreamBlock*>(context_->default_stream().into_raw()), &prop);
        ASSERT_TRUE(solved.is_ok()) << solved.err()->describe();
        ASSERT_EQ(saved.calls, 1);

        const hypergraph::Solution solution{hypergraph::PartitionVector(saved.partition)};
        auto metric = hypergraph::evaluate_connectivity_metric(
            challenge, solution, another_module(), context_->default_stream());
        ASSERT_TRUE(metric.is_ok()) << metric.err()->describe();
        EXPECT_LE(*metric.ok(), challenge.baseline_connectivity_metric);
    }
}

} // namespace
} // namespace tarnvel::test
