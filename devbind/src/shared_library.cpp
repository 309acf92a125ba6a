#include "devbind/src/shared_library.h"

#include "devbind/src/text_sink.h"

#include <dlfcn.h>

namespace devbind {

namespace {

// The flag word of every open: RTLD_LAZY alone.
constexpr int open_flags = 1;
static_assert(open_flags == RTLD_LAZY);

std::string pending_loader_text() {
    const char* text = dlerror();
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace

std::string LoaderError::describe() const {
    std::string out = kind_ == Kind::open ? "DlOpen { desc: " : "DlSym { desc: ";
    StringSink sink(out);
    write_quoted_debug(sink, loader_text_);
    out += " }";
    return out;
}

rt::Result<SharedLibrary, LoaderError> SharedLibrary::open(const std::string& file_name) {
    void* handle = dlopen(file_name.c_str(), open_flags);
    if (handle == nullptr)
        return rt::Err(LoaderError(LoaderError::Kind::open, pending_loader_text()));
    return rt::Ok(SharedLibrary(handle));
}

rt::Result<void*, LoaderError> SharedLibrary::lookup(const char* symbol) const {
    // A null address is ambiguous on its own: only the loader's error text tells a missing
    // symbol from one that exists with a null address, so the stale text is cleared first.
    dlerror();
    void* address = dlsym(handle_, symbol);
    if (address == nullptr) {
        if (const char* text = dlerror())
            return rt::Err(LoaderError(LoaderError::Kind::symbol, text));
    }
    return rt::Ok(address);
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

SharedLibrary::~SharedLibrary() {
    close();
}

void SharedLibrary::close() noexcept {
    if (handle_ != nullptr)
        static_cast<void>(dlclose(handle_));
    handle_ = nullptr;
}

} // namespace devbind
