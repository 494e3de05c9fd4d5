// The framework's text type: an owned, NUL-terminated byte string.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace DISTRHO {

// Keeps its bytes in a std::string, so copies are deep and no destructor is needed. A null pointer
// becomes the empty text on construction, yet compares unequal to any String, even an empty one.
class String {
public:
    String() = default;
    String(const char* text) : text_(text != nullptr ? text : "") {}
    // Takes exactly length bytes, so text needs no terminator but must have that many readable
    // bytes.
    String(const char* text, std::size_t length) : text_(text != nullptr ? text : "", text != nullptr ? length : 0) {}
    explicit String(std::string text) : text_(std::move(text)) {}

    const char* buffer() const noexcept { return text_.c_str(); }
    std::size_t length() const noexcept { return text_.size(); }
    bool isEmpty() const noexcept { return text_.empty(); }
    const std::string& str() const noexcept { return text_; }

    // The pointer is borrowed: it dies with the String or when the String is assigned to.
    operator const char*() const noexcept { return text_.c_str(); }

    bool operator==(const char* other) const noexcept { return other != nullptr && text_ == other; }
    bool operator!=(const char* other) const noexcept { return !(*this == other); }
    bool operator==(const String& other) const noexcept { return text_ == other.text_; }
    bool operator!=(const String& other) const noexcept { return text_ != other.text_; }
    bool operator<(const String& other) const noexcept { return text_ < other.text_; }

private:
    std::string text_;
};

} // namespace DISTRHO
