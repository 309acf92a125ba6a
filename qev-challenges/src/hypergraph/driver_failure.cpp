// A DriverError's text is made by the binding, which is not metered: text it allocated would
// be counted only when the chain holding it is released. The text is therefore written into a
// string that grows here, in metered code, so that its bytes are counted on both sides.
#include "devbind/src/text_sink.h"
#include "qev-challenges/src/hypergraph/step.h"

#include <string>
#include <string_view>

namespace qev_challenges::hypergraph {

namespace {

// This unit's own sink, not the binding's: its writes, and the growth of the string, run here.
class CountedTextSink final : public devbind::TextSink {
public:
    explicit CountedTextSink(std::string& out) noexcept : out_(out) {}
    bool write(std::string_view text) override {
        out_.append(text);
        return true;
    }

private:
    std::string& out_;
};

} // namespace

ErrorChain driver_failure(const DriverError& error) {
    std::string text;
    CountedTextSink sink(text);
    error.write_debug(sink);
    return ErrorChain::message(std::move(text));
}

} // namespace qev_challenges::hypergraph
