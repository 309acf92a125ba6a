#include "qev-challenges/src/hypergraph/record_text_solution.h"

#include "qev-challenges/src/hypergraph/record_text_base64.h"
#include "qev-challenges/src/hypergraph/record_text_varint.h"
#include "qev-challenges/src/hypergraph/zlib_stream.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace qev_challenges::hypergraph {

namespace {

// The longest serialisation of `entries` entries: a count of up to ten bytes, then five bytes
// for each 32-bit entry.
constexpr std::uint64_t kMaxCountBytes = 10;
constexpr std::uint64_t kMaxEntryBytes = 5;

RecordTextError solution_error(std::string_view problem) {
    return expected(problem, describe_solution_text);
}

// Reads the serialisation as the decoder hands it over, and stops the decoding at the first
// byte that cannot belong to a Solution of at most `max_entries` entries.
class SolutionReader final : public deflate::ByteSink {
public:
    explicit SolutionReader(std::uint64_t max_entries) : max_entries_(max_entries) {}

    bool take(std::span<const std::uint8_t> bytes) override {
        for (const std::uint8_t byte : bytes) {
            if (!take(byte)) {
                return false;
            }
        }
        return true;
    }

    // The fault that stopped the reading, if any.
    const std::optional<std::string>& fault() const noexcept { return fault_; }

    // The Solution, or the fault of a serialisation that ended too soon.
    rt::Result<Solution, RecordTextError> finish() && {
        if (!count_) {
            return rt::Err{solution_error("invalid serialisation: no entry count")};
        }
        if (!reader_.idle()) {
            return rt::Err{solution_error(entry_fault())};
        }
        if (solution_.partition.size() < *count_) {
            return rt::Err{solution_error("invalid serialisation: the data ends after " +
                                          std::to_string(solution_.partition.size()) + " of " +
                                          std::to_string(*count_) + " entries")};
        }
        return rt::Ok{std::move(solution_)};
    }

private:
    bool take(std::uint8_t byte) {
        if (count_ && solution_.partition.size() == *count_) {
            return stop("invalid serialisation: bytes after the last entry");
        }
        const VarintReader::Step step = reader_.feed(byte);
        if (step == VarintReader::Step::more) {
            return true;
        }
        if (!count_) {
            if (step == VarintReader::Step::too_large || reader_.value() > max_entries_) {
                return stop("invalid serialisation: more entries than the " +
                            std::to_string(max_entries_) + " expected");
            }
            count_ = reader_.value();
            // Room for what the count claims, within the limit; a reader that asked for a
            // larger limit grows the rest as the entries arrive.
            solution_.partition.reserve(std::min(*count_, kDefaultMaxSolutionEntries));
            return true;
        }
        if (step == VarintReader::Step::too_large ||
            reader_.value() > std::numeric_limits<std::uint32_t>::max()) {
            return stop(entry_fault());
        }
        solution_.partition.push_back(static_cast<std::uint32_t>(reader_.value()));
        return true;
    }

    std::string entry_fault() const {
        return "invalid serialisation: entry " + std::to_string(solution_.partition.size()) +
               " is no 32-bit part index";
    }

    bool stop(std::string problem) {
        fault_ = std::move(problem);
        return false;
    }

    std::uint64_t max_entries_;
    VarintReader reader_;
    std::optional<std::uint64_t> count_;
    Solution solution_;
    std::optional<std::string> fault_;
};

} // namespace

std::string write_solution_text(const Solution& solution) {
    std::vector<std::uint8_t> serialised;
    append_varint(serialised, solution.partition.size());
    for (const std::uint32_t part : solution.partition) {
        append_varint(serialised, part);
    }
    return encode_base64(zlib_compress(serialised));
}

rt::Result<Solution, RecordTextError> read_solution_text(std::string_view text,
                                                         std::uint64_t max_entries) {
    Base64Source source(text);
    SolutionReader reader(max_entries);
    const std::uint64_t max_bytes =
        max_entries > (std::numeric_limits<std::uint64_t>::max() - kMaxCountBytes) / kMaxEntryBytes
            ? std::numeric_limits<std::uint64_t>::max()
            : kMaxCountBytes + kMaxEntryBytes * max_entries;
    const auto fault = zlib_decompress(source, reader, max_bytes);
    // The text's own faults come first: the decoder saw its bytes end where the text went wrong.
    if (source.failed()) {
        return rt::Err{solution_error("invalid base64 text")};
    }
    if (reader.fault()) {
        return rt::Err{solution_error(*reader.fault())};
    }
    if (fault) {
        return rt::Err{solution_error("invalid compressed data: " + fault->describe())};
    }
    return std::move(reader).finish();
}

} // namespace qev_challenges::hypergraph
