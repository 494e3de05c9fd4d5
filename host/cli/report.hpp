// The "key: value" report format shared by the subcommands: one item per
// line, sections opened by "# name" lines, so output can be grepped.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

namespace lx4host::cli {

class Report {
public:
    explicit Report(std::ostream& out) : out_(out) {}

    void section(const std::string& title)
    {
        if (anyLine_)
            out_ << "\n";
        out_ << "# " << title << "\n";
        anyLine_ = true;
    }

    template <class Value>
    void item(const std::string& key, const Value& value)
    {
        out_ << key << ": " << value << "\n";
        anyLine_ = true;
    }

    // Plug-in text may hold anything; control characters are escaped so
    // that every item stays on its own line.
    void item(const std::string& key, const std::string& value) { item<std::string>(key, escaped(value)); }
    void item(const std::string& key, const char* value) { item(key, std::string(value)); }

private:
    static std::string escaped(const std::string& text)
    {
        static const char* const kHexDigits = "0123456789ABCDEF";
        std::string result;
        for (const char character : text) {
            const auto byte = static_cast<unsigned char>(character);
            if (byte == '\\') {
                result += "\\\\";
            } else if (byte < 0x20 || byte == 0x7F) {
                result += "\\x";
                result += kHexDigits[byte >> 4];
                result += kHexDigits[byte & 0xF];
            } else {
                result += character;
            }
        }
        return result;
    }

    std::ostream& out_;
    bool anyLine_ = false;
};

// The exit status of a report whose ".error" items counted `failedCalls`
// plug-in calls that should have worked, told on `err` when there are any.
inline int exitStatusForFailedCalls(int failedCalls, std::ostream& err)
{
    if (failedCalls == 0)
        return 0;
    err << "lx4-host: error: " << failedCalls << " plug-in call(s) failed; see the \".error\" items above\n";
    return 1;
}

// Numbers in reports: up to ten significant digits, or a fixed count of
// decimals for measured times.
inline std::string formatNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.10g", value);
    return text;
}

inline std::string formatFixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

} // namespace lx4host::cli
