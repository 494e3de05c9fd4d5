// Text in UTF-8 (what our strings hold on every platform) and in UTF-16
// (what VST3 fields and Windows' wide functions take), converted both ways.
//
// Malformed input is never refused by the conversions; it has one outcome:
// - UTF-8: each maximal ill-formed subsequence becomes one U+FFFD, the
//   practice Unicode recommends and browsers follow. Ill-formed are a stray
//   continuation byte, a lead byte 0x80-0xC1 or 0xF5-0xFF, a sequence cut
//   short (by its end or by a byte that cannot continue it), an overlong
//   form, an encoded surrogate and anything above U+10FFFF. The well-formed
//   text around it is kept as it is: "a\xE2\x82" "b" reads as "a", U+FFFD, "b".
// - UTF-16: an unpaired surrogate becomes U+FFFD.
// A NUL is a character like any other. Where malformed text must be refused
// instead (a device identifier, a file to create), check isValidUtf8 first.
#pragma once

#include <string>
#include <string_view>

namespace lx4platform {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// Whether text is well-formed UTF-8, so that utf8ToUtf16 replaces nothing.
bool isValidUtf8(std::string_view text) noexcept;

} // namespace lx4platform
