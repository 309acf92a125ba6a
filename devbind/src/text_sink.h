#pragma once
// Where the binding's text forms are written. A sink that can take no more says so, and the
// writer stops and passes that on; the text forms themselves never fail otherwise.
#include <string>
#include <string_view>

namespace devbind {

class TextSink {
public:
    // False when the text could not be written.
    virtual bool write(std::string_view text) = 0;

protected:
    ~TextSink() = default;
};

class StringSink final : public TextSink {
public:
    explicit StringSink(std::string& out) noexcept : out_(out) {}
    bool write(std::string_view text) override {
        out_.append(text);
        return true;
    }

private:
    std::string& out_;
};

// `text` between double quotes, each byte as itself when it is printable ASCII, as a backslash
// escape for backslash, double quote, apostrophe, tab, carriage return and line feed, and as
// \xNN (lower-case hex) otherwise. Writes piece by piece: allocates nothing.
bool write_quoted_debug(TextSink& sink, std::string_view text);

} // namespace devbind
