#pragma once
// A GPU module as the host hands it to CudaContext::load_module, in one of three forms. It owns
// its bytes; load_module takes it by value, so it is freed on every path out of the load.
#include <string>
#include <utility>

namespace devbind::driver::safe {

class Ptx {
public:
    enum class Form { image, source, file };

    // Bytes handed to the driver unchanged; a text image ends with its NUL byte.
    static Ptx from_image(std::string bytes) { return Ptx(Form::image, std::move(bytes)); }
    // Module text; it must hold no NUL byte.
    static Ptx from_source(std::string text) { return Ptx(Form::source, std::move(text)); }
    // The path of a module file, as raw bytes: it must be valid UTF-8 and hold no NUL byte.
    static Ptx from_file(std::string path) { return Ptx(Form::file, std::move(path)); }

    Form form() const noexcept { return form_; }
    const std::string& bytes() const noexcept { return bytes_; }

private:
    Ptx(Form form, std::string bytes) : form_(form), bytes_(std::move(bytes)) {}

    Form form_;
    std::string bytes_;
};

} // namespace devbind::driver::safe
