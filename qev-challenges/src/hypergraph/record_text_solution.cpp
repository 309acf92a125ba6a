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

constexpr std::uint64_t kMaxEntryBytes = 5;
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kLargestEntry = std::numeric_limits<std::uint32_t>::max();
// Entries in one batch on their way to the partition: one copy, and one call, per batch.
constexpr std::size_t kBatch = 1024;

// A count of up to ten bytes, then five bytes for each 32-bit entry.
std::uint64_t longest_serialisation(std::uint64_t max_entries) {
    return max_entries > (kMost - kMaxVarintBytes) / kMaxEntryBytes
               ? kMost
               : kMaxVarintBytes + kMaxEntryBytes * max_entries;
}

RecordTextError solution_error(std::string_view problem) {
    return expected(problem, describe_solution_text);
}

// Reads the serialisation as the decoder hands it over, and stops the decoding at the first
// byte that cannot belong to a Solution of at most `max_entries` entries. The numbers are read
// in one loop over the bytes, without calls: in metered code a call a byte would cost more than
// the rest of the reading.
class SolutionReader final : public deflate::ByteSink {
public:
    explicit SolutionReader(std::uint64_t max_entries) : max_entries_(max_entries) {}

    bool take(std::span<const std::uint8_t> bytes) override {
        std::uint32_t batch[kBatch];
        std::size_t batched = 0;
        Fault fault = Fault::none;
        const std::uint8_t* const end = bytes.data() + bytes.size();
        for (const std::uint8_t* next = bytes.data(); next != end; ++next) {
            if (entries_left_ == 0) {
                fault = Fault::bytes_after_last_entry;
                break;
            }
            const std::uint8_t byte = *next;
            // The tenth byte may carry only the 64th bit.
            if (shift_ == 7 * (kMaxVarintBytes - 1) && byte > 1) {
                fault = counted_ ? Fault::bad_entry : Fault::too_many_entries;
                break;
            }
            value_ |= std::uint64_t{byte & 0x7Fu} << shift_;
            if ((byte & 0x80) != 0) {
                shift_ += 7;
                continue;
            }
            const std::uint64_t value = value_;
            value_ = 0;
            shift_ = 0;
            if (!counted_) {
                if (value > max_entries_) {
                    fault = Fault::too_many_entries;
                    break;
                }
                counted_ = true;
                count_ = value;
                entries_left_ = value;
                continue;
            }
            if (value > kLargestEntry) {
                fault = Fault::bad_entry;
                break;
            }
            batch[batched++] = static_cast<std::uint32_t>(value);
            --entries_left_;
            if (batched == kBatch) {
                deliver(batch, batched);
                batched = 0;
            }
        }
        deliver(batch, batched);
        switch (fault) {
        case Fault::none:
            return true;
        case Fault::too_many_entries:
            return stop("invalid serialisation: more entries than the " +
                        std::to_string(max_entries_) + " expected");
        case Fault::bad_entry:
            return stop(entry_fault());
        case Fault::bytes_after_last_entry:
            return stop("invalid serialisation: bytes after the last entry");
        }
        return false;
    }

    // The fault that stopped the reading, if any.
    const std::optional<std::string>& fault() const noexcept { return fault_; }

    // The Solution, or the fault of a serialisation that ended too soon.
    rt::Result<Solution, RecordTextError> finish() && {
        if (!counted_) {
            return rt::Err{solution_error("invalid serialisation: no entry count")};
        }
        if (shift_ != 0) {
            return rt::Err{solution_error(entry_fault())};
        }
        if (solution_.partition.size() < count_) {
            return rt::Err{solution_error("invalid serialisation: the data ends after " +
                                          std::to_string(solution_.partition.size()) + " of " +
                                          std::to_string(count_) + " entries")};
        }
        return rt::Ok{std::move(solution_)};
    }

private:
    enum class Fault { none, too_many_entries, bad_entry, bytes_after_last_entry };

    // Room for the batch as the entries arrive, doubling, but never beyond the count: a text
    // that claims more entries than it holds costs no more than the ones it holds.
    void deliver(const std::uint32_t* batch, std::size_t n) {
        if (n == 0) {
            return;
        }
        PartitionVector& partition = solution_.partition;
        const std::size_t needed = partition.size() + n;
        if (needed > partition.capacity()) {
            partition.reserve(
                std::min<std::uint64_t>(count_, std::max(needed, 2 * partition.capacity())));
        }
        partition.append(std::span(batch, n));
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
    // The number being read: its bits so far and where the next byte's go.
    std::uint64_t value_ = 0;
    unsigned shift_ = 0;
    bool counted_ = false;
    std::uint64_t count_ = 0;
    // No limit until the count has arrived.
    std::uint64_t entries_left_ = kMost;
    Solution solution_;
    std::optional<std::string> fault_;
};

} // namespace

std::uint64_t max_solution_text_length(std::uint64_t max_entries) {
    if (max_entries > std::uint64_t{1} << 60) {
        return kMost;
    }
    return base64_length(stored_stream_size(longest_serialisation(max_entries)));
}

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
    const std::uint64_t max_length = max_solution_text_length(max_entries);
    if (text.size() > max_length) {
        return rt::Err{solution_error("text too long: " + std::to_string(text.size()) +
                                      " characters, more than the " + std::to_string(max_length) +
                                      " that " + std::to_string(max_entries) +
                                      " entries can need")};
    }
    Base64Source source(text);
    SolutionReader reader(max_entries);
    const auto fault = zlib_decompress(source, reader, longest_serialisation(max_entries));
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
