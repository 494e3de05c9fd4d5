/*
 * Converts text between UTF-16 buffers, fixed-size char fields and UTF-8 strings, and prints ids
 * and numbers in hexadecimal. Both Unicode directions pass through single code points, and
 * malformed input turns into U+FFFD instead of an error. Input and output buffers are bounded by a
 * capacity.
 */
#include "lx4host/text.hpp"

#include <cstdio>
#include <cstring>

namespace lx4host {

namespace {

// The lead byte carries the length and the top bits, each later byte six more: U+20AC becomes E2
// 82 AC.
void appendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Decodes one UTF-8 sequence starting at text[index]; advances index.
char32_t decodeUtf8(const std::string& text, std::size_t& index)
{
    // The index moves before any check, so a caller's loop advances even on a bad byte.
    const auto lead = static_cast<unsigned char>(text[index++]);
    if (lead < 0x80)
        return lead;
    int continuationCount = 0;
    char32_t codePoint = 0;
    if ((lead & 0xE0) == 0xC0) {
        continuationCount = 1;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        continuationCount = 2;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        continuationCount = 3;
        codePoint = lead & 0x07;
    } else {
        // A stray continuation byte or a lead of F8 and above costs just this one byte.
        return kReplacementCharacter;
    }
    for (int i = 0; i < continuationCount; ++i) {
        // The offending byte is not consumed and starts the next sequence: C3 41 gives U+FFFD,
        // then 'A'.
        if (index >= text.size() || (static_cast<unsigned char>(text[index]) & 0xC0) != 0x80)
            return kReplacementCharacter;
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[index++]) & 0x3F);
    }
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return kReplacementCharacter;
    return codePoint;
}

} // namespace

std::string utf16ToUtf8(const vst3::char16* text, std::size_t capacity)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) {
        const char32_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < capacity && isLowSurrogate(text[i + 1])) {
            const char32_t low = text[++i];
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, kReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

void utf8ToUtf16(const std::string& text, vst3::char16* destination, std::size_t capacity)
{
    if (destination == nullptr || capacity == 0)
        return;
    std::size_t written = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        const char32_t codePoint = decodeUtf8(text, index);
        const std::size_t unitsNeeded = codePoint >= 0x10000 ? 2 : 1;
        // The extra 1 keeps room for the terminator. A pair that does not fit ends the text
        // instead of being split: with capacity 4 and 2 written, 2 + 2 + 1 is too many.
        if (written + unitsNeeded + 1 > capacity)
            break;
        if (unitsNeeded == 2) {
            destination[written++] = static_cast<vst3::char16>(0xD800 + ((codePoint - 0x10000) >> 10));
            destination[written++] = static_cast<vst3::char16>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            destination[written++] = static_cast<vst3::char16>(codePoint);
        }
    }
    destination[written] = 0;
}

std::string fixedString(const vst3::char8* text, std::size_t capacity)
{
    if (text == nullptr)
        return {};
    // A field filled to its capacity has no terminator, so the length search is bounded.
    return std::string(text, strnlen(text, capacity));
}

std::string uidToHex(const vst3::TUID uid)
{
    std::string out;
    out.reserve(16 * 3);
    char pair[4];
    for (int i = 0; i < 16; ++i) {
        // Without the unsigned char step a negative char would be sign-extended and print as
        // FFFFFFxx.
        std::snprintf(pair, sizeof(pair), "%02X", static_cast<unsigned>(static_cast<unsigned char>(uid[i])));
        if (i != 0)
            out += ' ';
        out += pair;
    }
    return out;
}

std::string uidToHex(const vst3::Uid& uid)
{
    return uidToHex(reinterpret_cast<const char*>(uid.bytes));
}

std::string hexNumber(unsigned long long value, int digits)
{
    char text[32];
    // The precision is a minimum, padded with zeros: value 16 with 8 digits gives 0x00000010, and
    // a longer value keeps its digits.
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, value);
    return text;
}

} // namespace lx4host
