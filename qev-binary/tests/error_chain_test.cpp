/*
 * Checks ErrorChain as the owner of linked error records that cross an interface. A record carries
 * a table of function pointers, and ErrorChain reads and releases foreign records through that
 * table instead of freeing them itself. The tests build chains from the inside out, compare the
 * joined text, and count releases to show that ownership moves along and ends exactly once.
 */
#include "qev-binary/src/error_chain.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qev {
namespace {

using Messages = std::vector<std::string_view>;

std::string text_of(QevText text) {
    return std::string(reinterpret_cast<const char*>(text.data), text.length);
}

// A chain made by the other side of the interface, with a table of its own.
struct ForeignError {
    explicit ForeignError(int* count) : releases(count) {}

    // Must stay the first member: the chain sees only this header's address, and release casts it
    // back to the whole object.
    QevErrorChain header{&table};
    int* releases;

    static void release(QevErrorChain* error) {
        auto* self = reinterpret_cast<ForeignError*>(error);
        ++*self->releases;
        delete self;
    }
    static QevText message(const QevErrorChain*) {
        // 13 is the byte count of the text without its terminating NUL; text_of goes by the length
        // alone.
        return {reinterpret_cast<const uint8_t*>("from the host"), 13};
    }
    static const QevErrorChain* cause(const QevErrorChain*) { return nullptr; }
    static constexpr QevErrorChainTable table{release, message, cause};
};

QevErrorChain* foreign(int* releases) {
    return &(new ForeignError(releases))->header;
}

TEST(ErrorChain, OneMessage) {
    const auto error = ErrorChain::message("no solver is built in");
    EXPECT_EQ(error.messages(), Messages{"no solver is built in"});
    EXPECT_EQ(error.describe(), "no solver is built in");
}

TEST(ErrorChain, WrappingPutsTheNewMessageFirst) {
    auto error = ErrorChain::wrap("outer", ErrorChain::wrap("middle", ErrorChain::message("root")));
    EXPECT_EQ(error.messages(), (Messages{"outer", "middle", "root"}));
    EXPECT_EQ(error.describe(), "outer: middle: root");
    EXPECT_EQ(ErrorChain::wrap("", ErrorChain::message("")).describe(), ": ");
}

TEST(ErrorChain, RecordIsUsableThroughItsTableAlone) {
    // into_raw gives up ownership, so the test itself must release the record; releasing the head
    // also frees its cause.
    QevErrorChain* record = ErrorChain::wrap("context", ErrorChain::message("cause")).into_raw();
    EXPECT_EQ(text_of(record->table->message(record)), "context");
    const QevErrorChain* cause = record->table->cause(record);
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(text_of(cause->table->message(cause)), "cause");
    EXPECT_EQ(cause->table->cause(cause), nullptr);
    record->table->release(record); // the sanitizer tree shows that nothing is left
}

TEST(ErrorChain, ForeignRecordIsReleasedThroughItsOwnTableOnce) {
    int releases = 0;
    {
        const auto held = ErrorChain::from_raw(foreign(&releases));
        EXPECT_EQ(held.describe(), "from the host");
    }
    EXPECT_EQ(releases, 1);
    {
        const auto wrapped = ErrorChain::wrap("solver", ErrorChain::from_raw(foreign(&releases)));
        EXPECT_EQ(wrapped.messages(), (Messages{"solver", "from the host"}));
    }
    EXPECT_EQ(releases, 2);
}

TEST(ErrorChain, MovesHandOverTheRecord) {
    int releases = 0;
    auto target = ErrorChain::from_raw(foreign(&releases));
    auto source = ErrorChain::message("new");
    target = std::move(source);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(target.describe(), "new");

    auto& alias = target;
    // Moving through the alias is a self-move, which must keep the record instead of releasing it
    // first.
    target = std::move(alias);
    EXPECT_EQ(target.describe(), "new");

    ErrorChain moved(std::move(target));
    EXPECT_EQ(moved.describe(), "new");
    EXPECT_EQ(std::move(target).into_raw(), nullptr);
}

TEST(ErrorChain, LongChainIsReleasedWithoutDeepRecursion) {
    auto error = ErrorChain::message("root");
    // A release that called itself once per link would need about 200000 stack frames here. The
    // count below is these layers plus the root.
    for (int i = 0; i < 200000; ++i)
        error = ErrorChain::wrap("layer", std::move(error));
    EXPECT_EQ(error.messages().size(), 200001u);
}

} // namespace
} // namespace qev
