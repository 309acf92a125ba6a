#include "devbind/src/nvrtc/safe/program.h"
#include "devbind/src/utf8_lossy.h"
#include "rt/panic.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace devbind::nvrtc::safe {

namespace {

bool is_utf8(std::string_view bytes) {
    return utf8_lossy(bytes) == bytes;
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
    std::ifstream file(bytes, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (!file || !is_utf8(content.str()))
        rt::panic("Unable to read ptx from file.", rt::Location::current());
    return content.str();
}

} // namespace devbind::nvrtc::safe
