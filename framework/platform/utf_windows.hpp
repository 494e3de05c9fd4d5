// Windows' wide strings (wchar_t, 16 bits, UTF-16) and UTF-8: the names and
// paths that Win32's W functions take and give. Malformed input is treated as
// utf.hpp says.
#pragma once

#include "platform/utf.hpp"

#include <string>
#include <string_view>

namespace lx4platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t holds UTF-16 code units");

inline std::wstring utf8ToWide(std::string_view text)
{
    const std::u16string units = utf8ToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

inline std::string wideToUtf8(std::wstring_view text)
{
    return utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

} // namespace lx4platform
