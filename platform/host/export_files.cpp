/*
 * Writes a hypergraph or a partition as decimal text through one buffered writer. Callers append
 * numbers and separators without checking for errors; the writer remembers its first failure, and
 * the closing call returns it. A file that could not be opened therefore runs through the same
 * loops, its text being discarded, and is reported at the end.
 */
#include "platform/host/export_files.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qev::host {

namespace {

// Text collected in memory and written in large pieces: an instance has millions of pins.
class TextFile {
public:
    explicit TextFile(const std::filesystem::path& path)
        : path_(path), file_(std::fopen(path.c_str(), "w")) {
        if (!file_)
            fail("cannot be opened");
    }

    void number(std::uint64_t value) {
        char digits[24];
        // A 64-bit value has at most 20 digits, so the conversion always fits. The size check is
        // left to put(), so a separator must follow sooner or later for the buffer to be emptied.
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        text_.append(digits, written.ptr);
    }
    void put(char c) {
        text_.push_back(c);
        if (text_.size() >= flush_size)
            flush();
    }

    // Writes what is left and closes the file; gives the first failure, if any. A failed close
    // is a failed write: the C library writes its last buffer there.
    std::optional<std::string> close() {
        flush();
        // release() gives up ownership before the close, so Closer cannot close the same file
        // again; it serves only a writer destroyed without close().
        if (file_ && std::fclose(file_.release()) != 0)
            fail("cannot be written");
        return error_;
    }

private:
    static constexpr std::size_t flush_size = std::size_t{1} << 20;

    struct Closer {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };

    void flush() {
        if (file_ && !text_.empty() &&
            std::fwrite(text_.data(), 1, text_.size(), file_.get()) != text_.size())
            fail("cannot be written");
        // Cleared even when nothing was written, so a failed file does not gather all its text in
        // memory.
        text_.clear();
    }
    void fail(const char* what) {
        // Only the first failure is kept, since later ones usually follow from it. errno is read
        // here, so call this right after the failing call.
        if (!error_)
            error_ = path_.string() + " " + what + ": " + std::strerror(errno);
    }

    std::filesystem::path path_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::string text_;
    std::optional<std::string> error_;
};

} // namespace

std::optional<std::string> write_hypergraph_file(const std::filesystem::path& path,
                                                 std::uint32_t num_nodes,
                                                 std::span<const std::int32_t> offsets,
                                                 std::span<const std::int32_t> nodes) {
    TextFile file(path);
    // Offsets {0, 2, 3} with nodes {4, 0, 2} and five nodes give the lines "2 5", "5 1" and "3".
    // Empty offsets count as no hyperedges, which avoids wrapping below zero.
    const std::size_t num_hyperedges = offsets.empty() ? 0 : offsets.size() - 1;
    file.number(num_hyperedges);
    file.put(' ');
    file.number(num_nodes);
    file.put('\n');
    for (std::size_t e = 0; e < num_hyperedges; ++e) {
        for (std::int32_t k = offsets[e]; k < offsets[e + 1]; ++k) {
            if (k != offsets[e])
                file.put(' ');
            file.number(static_cast<std::uint64_t>(nodes[static_cast<std::size_t>(k)]) + 1);
        }
        file.put('\n');
    }
    return file.close();
}

std::optional<std::string> write_partition_file(const std::filesystem::path& path,
                                                std::span<const std::uint32_t> parts) {
    TextFile file(path);
    for (const std::uint32_t part : parts) {
        file.number(part);
        file.put('\n');
    }
    return file.close();
}

} // namespace qev::host
