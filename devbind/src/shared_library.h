#pragma once
// An opened shared library, over the platform's dynamic loader. Closing is the destructor's.
#include "rt/result.h"

#include <string>

namespace devbind {

// What the dynamic loader said when an open or a symbol lookup failed.
class LoaderError {
public:
    enum class Kind { open, symbol };

    LoaderError(Kind kind, std::string loader_text)
        : kind_(kind), loader_text_(std::move(loader_text)) {}

    Kind kind() const noexcept { return kind_; }
    const std::string& loader_text() const noexcept { return loader_text_; }

    // The debug form: the kind, then the loader's text quoted, e.g.
    // DlSym { desc: "libcuda.so: undefined symbol: cuInit" }.
    std::string describe() const;

private:
    Kind kind_;
    std::string loader_text_;
};

class SharedLibrary {
public:
    // dlopen with the flag word 1 (lazy binding, local scope).
    static rt::Result<SharedLibrary, LoaderError> open(const std::string& file_name);

    // The address of `symbol`. A symbol that exists with a null address gives null without an
    // error; only a symbol the loader cannot find is an error.
    rt::Result<void*, LoaderError> lookup(const char* symbol) const;

    SharedLibrary(SharedLibrary&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)) {}
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

private:
    explicit SharedLibrary(void* handle) noexcept : handle_(handle) {}
    void close() noexcept;

    void* handle_;
};

} // namespace devbind
