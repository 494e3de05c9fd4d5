// Conversions of the fixed-size VST3 text and identifier fields to std::string.
#pragma once

#include "vst3/interfaces.hpp"

#include <cstddef>
#include <string>

namespace lx4host {

// UTF-16 to UTF-8, stopping at the first zero or after `capacity` code units.
// Unpaired surrogates become U+FFFD (platform/utf.hpp).
std::string utf16ToUtf8(const vst3::char16* text, std::size_t capacity);

template <std::size_t Capacity>
std::string utf16ToUtf8(const vst3::char16 (&text)[Capacity])
{
    return utf16ToUtf8(text, Capacity);
}

// UTF-8 to UTF-16 into a zero-terminated fixed field, truncated to fit
// without splitting a surrogate pair. Each maximal ill-formed subsequence of
// the UTF-8 becomes U+FFFD (platform/utf.hpp).
void utf8ToUtf16(const std::string& text, vst3::char16* destination, std::size_t capacity);

// An 8-bit field that may lack its terminator (a plug-in bug we still print).
std::string fixedString(const vst3::char8* text, std::size_t capacity);

template <std::size_t Capacity>
std::string fixedString(const vst3::char8 (&text)[Capacity])
{
    return fixedString(text, Capacity);
}

// "20 46 50 44 ..." : the 16 bytes in memory order, uppercase hex pairs.
std::string uidToHex(const vst3::TUID uid);
std::string uidToHex(const vst3::Uid& uid);

// "0x0000000A" style, zero-padded to the given number of hex digits.
std::string hexNumber(unsigned long long value, int digits);

} // namespace lx4host
