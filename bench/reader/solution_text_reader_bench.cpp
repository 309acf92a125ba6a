// The Solution text reader on texts crafted to cost it the most for their length: empty blocks
// of each kind, a claim of the most entries that sends none (also at its shortest, 16
// characters), and a bomb of zeros. Each text is read at the default entry limit, and a text
// that limit refuses for its length once more at a limit that admits it. Writes every text and
// a table of the reader's times and peak allocations into a folder, where compare_zlib.py sets
// them beside Python's zlib:
//     solution_text_reader_bench [--sizes MIB,...] [--runs N] --out DIR
#include "bench/reader/peak_allocator.h"
#include "metering/counters.h"
#include "qev-challenges/src/hypergraph/record_text_solution.h"
#include "qev-challenges/src/hypergraph/record_text_varint.h"
#include "qev-challenges/tests/crafted_solution_texts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qev_challenges::hypergraph;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Admits a 64 MiB text.
constexpr std::uint64_t kAdmittingLimit = std::uint64_t{1} << 24;
// A run this long is not repeated.
constexpr double kLongRun = 2.0;

struct Crafted {
    const char* id;
    const char* label;
    bool carries_entries;
    // How many of the decoded bytes the reader takes before it stops; 0 for all of them.
    std::uint64_t decoded_bytes_taken;
    std::function<std::string(std::size_t characters)> make;
    // Also read at its shortest, whatever the sizes asked for.
    bool also_shortest = false;
};

struct Measured {
    std::string outcome;
    double seconds = 0;
    std::size_t peak_bytes = 0;
    std::int64_t fuel = 0;
};

// The part of a failure before its description of the expected input.
std::string outcome_of(const rt::Result<Solution, RecordTextError>& read) {
    if (read.is_ok()) {
        return "read: " + std::to_string(read.ok()->partition.size()) + " entries";
    }
    const std::string& message = read.err()->message;
    return "refused: " + message.substr(0, message.find(", expected"));
}

Measured measure(const std::string& text, std::uint64_t limit, int runs) {
    Measured best;
    for (int run = 0; run < runs; ++run) {
        qev_bench::restart_peak();
        const std::size_t before = qev_bench::bytes_held();
        const std::int64_t fuel_before = __fuel_remaining;
        const auto start = Clock::now();
        const auto read = read_solution_text(text, limit);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::size_t peak = qev_bench::peak_bytes_held() - before;
        if (run == 0 || seconds < best.seconds) {
            best = {outcome_of(read), seconds, peak, fuel_before - __fuel_remaining};
        }
        if (seconds > kLongRun) {
            break;
        }
    }
    return best;
}

std::vector<std::size_t> parse_sizes(const std::string& list) {
    std::vector<std::size_t> sizes;
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        sizes.push_back(std::stoul(item));
    }
    return sizes;
}

int usage() {
    std::fprintf(stderr,
                 "usage: solution_text_reader_bench [--sizes MIB,...] [--runs N] --out DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The reader is metered: it must not run out of fuel, and what it uses is the measure of its
    // work that does not depend on the machine.
    __fuel_remaining = std::numeric_limits<std::int64_t>::max();
    std::vector<std::size_t> sizes = {1, 8, 64};
    int runs = 3;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--sizes") {
            sizes = parse_sizes(argv[i + 1]);
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--out") {
            out = argv[i + 1];
        } else {
            return usage();
        }
    }
    if (out.empty() || argc % 2 == 0) {
        return usage();
    }
    // The bomb claims as many entries as the default limit allows and then sends zeros: the
    // reader takes the count, every entry and the one byte after them that it refuses.
    std::vector<std::uint8_t> bomb_prefix;
    append_varint(bomb_prefix, kDefaultMaxSolutionEntries);
    const std::uint64_t bomb_taken = bomb_prefix.size() + kDefaultMaxSolutionEntries + 1;
    bomb_prefix.push_back(0);
    const auto empty = [](test::EmptyBlock kind) {
        return [kind](std::size_t characters) { return test::empty_blocks_text(kind, characters); };
    };
    const Crafted texts[] = {
        {"empty_fixed", "empty fixed-code blocks", false, 0, empty(test::EmptyBlock::fixed)},
        {"empty_dynamic", "empty dynamic-code blocks", false, 0, empty(test::EmptyBlock::dynamic)},
        {"empty_stored", "empty stored blocks", false, 0, empty(test::EmptyBlock::stored)},
        // Empty stored blocks, then the count alone: memory must follow what arrives.
        {"claim", "claim of 4194304, none sent", false, 0,
         [](std::size_t characters) {
             return test::empty_blocks_text(test::EmptyBlock::stored, characters,
                                            kDefaultMaxSolutionEntries);
         },
         true},
        {"zero_bomb", "zero bomb", true, bomb_taken,
         [&](std::size_t characters) { return test::bomb_text(bomb_prefix, characters); }},
    };
    std::ofstream table(out + "/reader.tsv");
    table << "file\tlabel\tcharacters\tcarries_entries\tlimit\t"
             "decoded_bytes_taken\toutcome\tseconds\tpeak_bytes\tfuel\n";
    for (const Crafted& crafted : texts) {
        std::vector<std::size_t> characters;
        if (crafted.also_shortest) {
            characters.push_back(0);
        }
        for (const std::size_t mib : sizes) {
            characters.push_back(mib * kMiB);
        }
        for (const std::size_t at_most : characters) {
            const std::string text = crafted.make(at_most);
            const std::string file =
                std::string(crafted.id) + "_" + std::to_string(text.size()) + ".txt";
            std::ofstream(out + "/" + file, std::ios::binary) << text;
            std::vector<std::uint64_t> limits = {kDefaultMaxSolutionEntries};
            if (text.size() > max_solution_text_length(kDefaultMaxSolutionEntries)) {
                limits.push_back(kAdmittingLimit);
            }
            for (const std::uint64_t limit : limits) {
                const Measured measured = measure(text, limit, runs);
                table << file << '\t' << crafted.label << '\t' << text.size() << '\t'
                      << crafted.carries_entries << '\t' << limit << '\t'
                      << crafted.decoded_bytes_taken << '\t' << measured.outcome << '\t'
                      << measured.seconds << '\t' << measured.peak_bytes << '\t' << measured.fuel
                      << '\n';
                std::fprintf(stderr, "%s at %llu entries: %.3f s, %s\n", file.c_str(),
                             static_cast<unsigned long long>(limit), measured.seconds,
                             measured.outcome.c_str());
            }
        }
    }
    return table ? 0 : 1;
}
