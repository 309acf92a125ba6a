#include "qev-binary/src/error_chain.h"

#include "qev-binary/src/error_chain_text.h"

#include <type_traits>
#include <utility>

namespace qev {

namespace {

// The records this side makes. The table must stay the first word.
struct Record {
    QevErrorChain header;
    std::string text;
    QevErrorChain* cause; // owned; null when there is none; possibly made by the other side
};
static_assert(std::is_standard_layout_v<Record> && offsetof(Record, header) == 0);

void release(QevErrorChain* error);

QevText message_of(const QevErrorChain* error) {
    const auto* record = reinterpret_cast<const Record*>(error);
    return {reinterpret_cast<const uint8_t*>(record->text.data()), record->text.size()};
}

const QevErrorChain* cause_of(const QevErrorChain* error) {
    return reinterpret_cast<const Record*>(error)->cause;
}

constexpr QevErrorChainTable table{release, message_of, cause_of};

void release(QevErrorChain* error) {
    // A loop rather than recursion: a chain may be long. A cause made by the other side is
    // released through its own table.
    while (error != nullptr && error->table == &table) {
        auto* record = reinterpret_cast<Record*>(error);
        error = record->cause;
        delete record;
    }
    if (error != nullptr)
        error->table->release(error);
}

QevErrorChain* make_record(std::string text, QevErrorChain* cause) {
    return &(new Record{{&table}, std::move(text), cause})->header;
}

} // namespace

ErrorChain ErrorChain::message(std::string text) {
    return ErrorChain(make_record(std::move(text), nullptr));
}

ErrorChain ErrorChain::wrap(std::string context, ErrorChain cause) {
    return ErrorChain(make_record(std::move(context), std::move(cause).into_raw()));
}

QevErrorChain* ErrorChain::into_raw() && noexcept {
    return std::exchange(record_, nullptr);
}

ErrorChain::ErrorChain(ErrorChain&& other) noexcept : record_(std::move(other).into_raw()) {}

ErrorChain& ErrorChain::operator=(ErrorChain&& other) noexcept {
    ErrorChain taken(std::move(other));
    std::swap(record_, taken.record_);
    return *this;
}

ErrorChain::~ErrorChain() {
    if (record_ != nullptr)
        record_->table->release(record_);
}

std::vector<std::string_view> ErrorChain::messages() const {
    return error_chain_messages(record_);
}

std::string ErrorChain::describe() const {
    return describe_error_chain(record_);
}

} // namespace qev
