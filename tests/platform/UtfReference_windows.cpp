/*
 * Each conversion calls the Windows function twice: once without a buffer to learn the length,
 * then again to fill a string of that size. The strict flags make the sizing call fail on
 * ill-formed text, and that failure becomes the exception.
 */
#include "UtfReference.hpp"

#include <windows.h>

#include <stdexcept>

namespace lx4test {

const char* utfReferenceName()
{
    return "Windows' MultiByteToWideChar and WideCharToMultiByte";
}

std::u16string referenceUtf16(const std::string& utf8)
{
    // The API fails on a length of 0, so empty text has to return before the call.
    if (utf8.empty())
        return {};
    const int size = static_cast<int>(utf8.size());
    // With an explicit size, a NUL inside the text is converted like any other character and no
    // terminator is counted.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0)
        throw std::runtime_error("MultiByteToWideChar refused the text (error " + std::to_string(::GetLastError()) +
                                 ")");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, &wide[0], length);
    // Both types are 16 bits wide on Windows but distinct, so the units are copied across one by
    // one.
    return std::u16string(wide.begin(), wide.end());
}

std::string referenceUtf8(const std::u16string& utf16)
{
    if (utf16.empty())
        return {};
    const std::wstring wide(utf16.begin(), utf16.end());
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        throw std::runtime_error("WideCharToMultiByte refused the text (error " + std::to_string(::GetLastError()) +
                                 ")");
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, &utf8[0], length, nullptr, nullptr);
    return utf8;
}

} // namespace lx4test
