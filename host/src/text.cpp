/*
 * Converts text between fixed-size UTF-16 or char buffers and std::string, and formats ids and
 * numbers as hex. Reading stops at a terminator or at the capacity, so a full buffer needs no
 * terminator.
 */
#include "lx4host/text.hpp"

#include "platform/utf.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lx4host {

std::string utf16ToUtf8(const vst3::char16* text, std::size_t capacity)
{
    if (text == nullptr)
        return {};
    std::size_t length = 0;
    while (length < capacity && text[length] != 0)
        ++length;
    return lx4platform::utf16ToUtf8(std::u16string_view(text, length));
}

void utf8ToUtf16(const std::string& text, vst3::char16* destination, std::size_t capacity)
{
    if (destination == nullptr || capacity == 0)
        return;
    const std::u16string units = lx4platform::utf8ToUtf16(text);
    // One unit stays free for the terminator: "abcdef" into a capacity of 4 copies three units and
    // sets destination[3] to 0.
    std::size_t length = std::min(units.size(), capacity - 1);
    // A surrogate pair is kept whole or not at all.
    if (length > 0 && length < units.size() && units[length - 1] >= 0xD800 && units[length - 1] <= 0xDBFF)
        --length;
    std::copy(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(length), destination);
    destination[length] = 0;
}

std::string fixedString(const vst3::char8* text, std::size_t capacity)
{
    if (text == nullptr)
        return {};
    return std::string(text, strnlen(text, capacity));
}

std::string uidToHex(const vst3::TUID uid)
{
    std::string out;
    out.reserve(16 * 3);
    char pair[4];
    for (int i = 0; i < 16; ++i) {
        // Without the cast to unsigned char a negative byte would be sign-extended and print as
        // FFFFFF80 instead of 80.
        std::snprintf(pair, sizeof(pair), "%02X", static_cast<unsigned>(static_cast<unsigned char>(uid[i])));
        if (i != 0)
            out += ' ';
        out += pair;
    }
    return out;
}

std::string uidToHex(const vst3::Uid& uid)
{
    // The char pointer selects the overload above.
    return uidToHex(reinterpret_cast<const char*>(uid.bytes));
}

std::string hexNumber(unsigned long long value, int digits)
{
    char text[32];
    // `digits` is a minimum: 16 with 8 digits gives 0x00000010.
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, value);
    return text;
}

} // namespace lx4host
