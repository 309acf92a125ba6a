#include "qev-binary/src/error_chain.h"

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
    std::vector<std::string_view> result;
    for (const QevErrorChain* error = record_; error != nullptr;
         error = error->table->cause(error)) {
        const QevText text = error->table->message(error);
        result.emplace_back(reinterpret_cast<const char*>(text.data), text.length);
    }
    return result;
}

std::string ErrorChain::describe() const {
    const std::vector<std::string_view> all = messages();
    std::string text;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i != 0)
            text += ": ";
        text += all[i];
    }
    return text;
}

} // namespace qev
