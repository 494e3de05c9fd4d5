// Another implementation's conversions of well-formed text, to hold ours
// against: glibc's iconv on Linux (UtfReference_linux.cpp), Windows' own
// MultiByteToWideChar and WideCharToMultiByte under Wine
// (UtfReference_windows.cpp).
#pragma once

#include <string>

namespace lx4test {

const char* utfReferenceName();
// Throw std::runtime_error when the reference refuses the text.
std::u16string referenceUtf16(const std::string& utf8);
std::string referenceUtf8(const std::u16string& utf16);

} // namespace lx4test
