#include "devbind/src/nvrtc/safe/program.h"
#include "devbind/src/utf8_lossy.h"
#include "rt/panic.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace devbind::nvrtc::safe {

namespace {

bool is_utf8(std::string_view bytes) {
    return utf8_lossy(bytes) == bytes;
}

struct CloseFile {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The whole content of the file at `path`, or nothing when it cannot be opened or a read fails
// (a directory opens, and only its read fails; a failed read midway would leave a truncated
// text, which must not pass for the file).
std::optional<std::string> read_whole_file(const std::string& path) {
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return std::nullopt;
    std::string content;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        content.append(chunk, n);
    if (std::ferror(file.get()))
        return std::nullopt;
    return content;
}

} // namespace

std::string to_src(const Ptx& ptx) {
    const std::string& bytes = ptx.bytes();
    switch (ptx.form()) {
    case Ptx::Form::image: {
        std::string text = bytes.substr(0, bytes.find('\0'));
        if (!is_utf8(text))
            rt::panic("Unable to convert bytes to str.", rt::Location::current());
        return text;
    }
    case Ptx::Form::source:
        return bytes;
    case Ptx::Form::file:
        break;
    }
    std::optional<std::string> content = read_whole_file(bytes);
    if (!content || !is_utf8(*content))
        rt::panic("Unable to read ptx from file.", rt::Location::current());
    return std::move(*content);
}

} // namespace devbind::nvrtc::safe
