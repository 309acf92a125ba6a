// The built plug-in, opened as a host opens it, solving small challenges that the test made on
// the stand-in driver through its own copy of the binding and handed over with its module and
// stream.
#include "platform/host/plugin.h"
#include "qev-algorithms/tests/saved_solutions.h"
#include "qev-algorithms/tests/standin_fixture.h"
#include "qev-binary/src/error_chain_text.h"
#include "qev-challenges/src/hypergraph/evaluate_connectivity_metric.h"
#include "rt/allocator.h"

#include <cstring>
#include <optional>
#include <string>

namespace tarnvel::test {
namespace {

// Opens the plug-in anew for each test. A solve uses up the fixture's module and stream, so a
// second one in the same test must first make new ones.
class PluginSolve : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        std::string error;
        plugin_ = qev::host::Plugin::open(QEV_PLUGIN_PATH, error);
        ASSERT_TRUE(plugin_) << error;
        // Set before the entry point is called, and again for each test, because SetUp opens the
        // plug-in each time.
        plugin_->counter("__fuel_remaining") = std::uint64_t{1} << 60;
    }

    // Hands over the last module and stream references, and a text in a buffer of the shared
    // allocator when there is one.
    QevErrorChain* solve(const Challenge& challenge, const std::optional<std::string>& text) {
        // Absent text is marked by QEV_NO_HYPERPARAMETERS with a null pointer, which keeps it
        // distinct from a text of length zero.
        QevHyperparameters hyperparameters{QEV_NO_HYPERPARAMETERS, nullptr, 0};
        if (text) {
            // Nothing on this side frees the buffer; it goes over to the plug-in with the call.
            auto* buffer = static_cast<std::uint8_t*>(qev_alloc(text->size(), 1));
            std::memcpy(buffer, text->data(), text->size());
            hyperparameters = {text->size(), buffer, text->size()};
        }
        QevDeviceProp prop{};
        prop.maxThreadsPerBlock = 1024;
        // Moving out of module_ leaves it empty, which the loop in the test below relies on to
        // know when to load another.
        return plugin_->entry_point()(
            reinterpret_cast<const QevChallenge*>(&challenge), &saved_, &save_table,
            &hyperparameters, reinterpret_cast<QevCudaModuleBlock*>(std::move(module_).into_raw()),
            reinterpret_cast<QevCudaStreamBlock*>(std::move(stream_).into_raw()), &prop);
    }

    std::unique_ptr<qev::host::Plugin> plugin_;
    SavedSolutions saved_;
};

TEST_F(PluginSolve, SavesTheBestPartitionOnceAndGivesTheHandlesBack) {
    struct Case {
        const char* name;
        Hypergraph graph;
        std::optional<std::string> text;
        std::uint64_t metric;
    };
    // The metrics are exact, so a better partition fails as well as a worse one. The rows also
    // cover no text, an object with an unknown key and an empty object.
    const Case cases[] = {
        {"two_groups", two_groups, std::nullopt, 1},
        {"uneven_groups", uneven_groups, R"({"ignored": [1, 2]})", 1},
        {"scattered_ring", scattered_ring(), "{}", 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case runs on the handles the fixture made; each later one finds them used up.
        if (!module_) {
            stream_ = context_->new_stream().unwrap();
            module_ = context_->load_module(safe::Ptx::from_file(QEV_KERNEL_MODULE)).unwrap();
        }
        // Without the reset, the call count would add up over the cases.
        saved_ = {};
        const Challenge challenge = challenge_for(c.graph);
        QevErrorChain* error = solve(challenge, c.text);
        if (error != nullptr) {
            ADD_FAILURE() << qev::describe_error_chain(error);
            // The chain belongs to the caller, so it is released here, and only after its text has
            // been read.
            error->table->release(error);
            continue;
        }
        EXPECT_EQ(saved_.calls, 1);
        // Fatal, because connectivity indexes the partition by node number without a bounds check.
        ASSERT_TRUE(is_valid(saved_.partition, c.graph));
        EXPECT_EQ(connectivity(c.graph.hyperedges, saved_.partition), c.metric);
        // The package's own evaluation agrees.
        const qev_challenges::hypergraph::Solution solution{
            qev_challenges::hypergraph::PartitionVector(saved_.partition)};
        auto evaluated = qev_challenges::hypergraph::evaluate_connectivity_metric(
            challenge, solution,
            context_->load_module(safe::Ptx::from_file(QEV_KERNEL_MODULE)).unwrap(),
            context_->default_stream());
        ASSERT_TRUE(evaluated.is_ok()) << evaluated.err()->describe();
        EXPECT_EQ(*evaluated.ok(), c.metric);
        // Counted while `challenge` is still alive, so its six buffers remain; a buffer the solve
        // failed to free would make seven.
        const qev_standin_counts live = control.live();
        EXPECT_EQ(live.streams, 0u);
        EXPECT_EQ(live.modules, 0u);
        EXPECT_EQ(live.allocations, 6u) << "only the challenge's own buffers are left";
    }
}

TEST_F(PluginSolve, NoThreadsPerBlockIsAPanicTheFrameReturns) {
    const Challenge challenge = challenge_for(two_groups);
    QevHyperparameters none{QEV_NO_HYPERPARAMETERS, nullptr, 0};
    // Left zeroed, so maxThreadsPerBlock is 0. block_size_for(0) is 0, and dividing the item count
    // by that panics inside the plug-in.
    QevDeviceProp prop{};
    ::testing::internal::CaptureStderr();
    QevErrorChain* error = plugin_->entry_point()(
        reinterpret_cast<const QevChallenge*>(&challenge), &saved_, &save_table, &none,
        reinterpret_cast<QevCudaModuleBlock*>(std::move(module_).into_raw()),
        reinterpret_cast<QevCudaStreamBlock*>(std::move(stream_).into_raw()), &prop);
    const std::string report = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(error, nullptr);
    // The returned chain carries only this general message; the cause goes to stderr, which is why
    // the call is made under capture.
    EXPECT_EQ(qev::describe_error_chain(error), "Panic occurred calling solve_challenge");
    error->table->release(error);
    // The source position is part of the expected text, so it has to stay as it is even when the
    // solver's code moves.
    EXPECT_NE(report.find("qev-algorithms/src/hypergraph/tarnvel/mod:28:20:\nattempt to divide "
                          "by zero"),
              std::string::npos)
        << report;
    // The panic comes before any save, and the module and stream handed over are still released on
    // the way out.
    EXPECT_EQ(saved_.calls, 0);
    EXPECT_EQ(control.live().modules, 0u);
    EXPECT_EQ(control.live().streams, 0u);
}

} // namespace
} // namespace tarnvel::test
