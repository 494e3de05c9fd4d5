// Identifier texts on Windows: WASAPI identifies a device by a NUL-terminated
// UTF-16 string ("{0.0.1.00000000}.{...}"), which the text holds in UTF-8.
#include "DeviceIdentifier.hpp"

#include <cstring>

namespace DISTRHO {

namespace {

constexpr size_t kUnits = sizeof(ma_device_id::wasapi) / sizeof(ma_device_id::wasapi[0]);
constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Chooses one to four bytes by the size of c, with six bits in each continuation byte: U+20AC
// becomes E2 82 AC. Surrogates are not checked here, so callers must pass scalar values.
void appendUtf8(std::string& text, char32_t c)
{
    if (c < 0x80) {
        text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (c >> 12)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (c >> 18)));
        text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The code point starting at text[at], advancing `at`; false for anything but
// the shortest encoding of a Unicode scalar value.
bool nextCodePoint(const std::string& text, size_t& at, char32_t& c)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    // The smallest value that needs this length. It exposes overlong forms: C0 80 decodes to 0,
    // below 0x80, and is refused.
    char32_t minimum;
    if (lead < 0x80) {
        c = lead;
        length = 1;
        minimum = 0;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        length = 2;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        length = 3;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        length = 4;
        minimum = 0x10000;
    } else {
        return false;
    }
    // The caller keeps at below text.size(), so the subtraction cannot wrap. A sequence cut off by
    // the end of the text is refused before its missing bytes are read.
    if (text.size() - at < length)
        return false;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    at += length;
    return true;
}

} // namespace

// An unpaired surrogate, which no WASAPI identifier holds, becomes U+FFFD.
std::string identifierText(const ma_device_id& id)
{
    std::string text;
    size_t i = 0;
    while (i < kUnits && id.wasapi[i] != 0) {
        const char32_t unit = static_cast<char16_t>(id.wasapi[i++]);
        // Here i already points at the following unit; the bound stops a high surrogate in the
        // last place from reading past the record. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
        // = U+1F600.
        if (isHighSurrogate(unit) && i < kUnits && isLowSurrogate(static_cast<char16_t>(id.wasapi[i]))) {
            const char32_t low = static_cast<char16_t>(id.wasapi[i++]);
            appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // Only the unpaired unit is consumed, so the one after it is still decoded on its own.
            appendUtf8(text, kReplacement);
        } else {
            appendUtf8(text, unit);
        }
    }
    return text;
}

// A text of up to 64 UTF-16 units, the record's size; shorter ones end in NUL.
bool identifierRecord(const std::string& text, ma_device_id& id)
{
    std::memset(&id, 0, sizeof(id));
    size_t units = 0;
    for (size_t at = 0; at < text.size();) {
        char32_t c;
        // A NUL is refused because identifierText stops at the first zero unit and would return a
        // shortened text.
        if (!nextCodePoint(text, at, c) || c == 0) {
            std::memset(&id, 0, sizeof(id));
            return false;
        }
        const size_t needed = c >= 0x10000 ? 2 : 1;
        // Checked before writing, so a pair that needs two places is never split at the record's
        // end.
        if (units + needed > kUnits) {
            std::memset(&id, 0, sizeof(id));
            return false;
        }
        if (needed == 2) {
            // The reverse of the pairing in identifierText: U+1F600 less 0x10000 is 0xF600, whose
            // upper bits give D83D and whose low ten bits give DE00.
            id.wasapi[units++] = static_cast<ma_wchar_win32>(0xD800 + ((c - 0x10000) >> 10));
            id.wasapi[units++] = static_cast<ma_wchar_win32>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            id.wasapi[units++] = static_cast<ma_wchar_win32>(c);
        }
    }
    return true;
}

} // namespace DISTRHO
