/*
 * Converts text between UTF-8 and UTF-16 and checks UTF-8. Malformed input does not stop a
 * conversion: U+FFFD takes its place and decoding goes on. Both utf8ToUtf16 and isValidUtf8 run on
 * decodeUtf8, so they agree on what is malformed, while utf16ToUtf8 joins surrogate pairs itself
 * and encodes through appendUtf8.
 */
#include "platform/utf.hpp"

namespace lx4platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Hands each code point of text to emit, U+FFFD for each maximal ill-formed
// subsequence; returns whether there was none. The bounds of the second byte
// after E0, ED, F0 and F4 are what rule out overlong forms, surrogates and
// code points past U+10FFFF.
template <typename Emit>
bool decodeUtf8(std::string_view text, Emit&& emit)
{
    bool wellFormed = true;
    char32_t codePoint = 0;
    // `needed` is the number of continuation bytes the current sequence calls for, 0 between
    // sequences; `seen` counts those read.
    int needed = 0;
    int seen = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (needed == 0) {
            ++at;
            if (byte < 0x80) {
                // C0 and C1 match no branch here and count as malformed, since they could only
                // encode values below 0x80 in overlong form.
                emit(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                codePoint = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                lower = byte == 0xE0 ? 0xA0 : 0x80;
                upper = byte == 0xED ? 0x9F : 0xBF;
                needed = 2;
                codePoint = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                lower = byte == 0xF0 ? 0x90 : 0x80;
                // F4 90 would already begin at 0x110000, past the last code point.
                upper = byte == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                codePoint = byte & 0x07;
            } else {
                wellFormed = false;
                emit(kReplacement);
            }
            continue;
        }
        // `at` stays put, so the next pass reads this byte as a lead: E2 82 41 gives U+FFFD, then
        // "A".
        if (byte < lower || byte > upper) {
            // The sequence ends before this byte, which starts anew.
            wellFormed = false;
            emit(kReplacement);
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            continue;
        }
        ++at;
        // The narrowed bounds hold for the second byte alone.
        lower = 0x80;
        upper = 0xBF;
        // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        codePoint = (codePoint << 6) | (byte & 0x3F);
        if (++seen == needed) {
            emit(codePoint);
            needed = seen = 0;
        }
    }
    // Text that ends inside a sequence gives one U+FFFD for the whole unfinished part.
    if (needed != 0) {
        wellFormed = false;
        emit(kReplacement);
    }
    return wellFormed;
}

// Expects a code point that is no surrogate and at most 0x10FFFF, and does not check it. U+20AC
// becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input, as no byte yields more than one UTF-16 unit.
    out.reserve(text.size());
    decodeUtf8(text, [&out](char32_t c) {
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    });
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    // A starting size only: one unit can take three bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        // The bounds test comes before text[i + 1] is read. ++i then consumes the low half, so it
        // is not seen again as unpaired.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char32_t low = text[++i];
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Relies on the decoder's flag, not its output, because a properly encoded U+FFFD is valid text.
// Empty text is valid.
bool isValidUtf8(std::string_view text) noexcept
{
    return decodeUtf8(text, [](char32_t) {});
}

} // namespace lx4platform
