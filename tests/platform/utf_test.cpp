// UTF-8 <-> UTF-16: well-formed text both ways, against another
// implementation over every Unicode scalar value, and malformed text with
// its one outcome, U+FFFD per maximal ill-formed subsequence or unpaired
// surrogate.
#include "UtfReference.hpp"

#include "platform/utf.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <type_traits>
#include <random>
#include <string>
#include <vector>

namespace lx4test {
namespace {

using lx4platform::isValidUtf8;
using lx4platform::utf16ToUtf8;
using lx4platform::utf8ToUtf16;

// One UTF-16 unit, but three bytes in UTF-8: EF BF BD.
const std::u16string kReplacement = u"\uFFFD";

std::u16string repeated(const std::u16string& text, int times)
{
    std::u16string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The code units or bytes, for failure messages.
template <typename Text>
std::string hex(const Text& text)
{
    std::string out;
    // The longest entry, a 16-bit unit such as "FFFF " with its terminator, takes 6 of the 8.
    char unit[8];
    for (const auto c : text) {
        using Unsigned = std::make_unsigned_t<std::remove_const_t<decltype(c)>>;
        // The step through the unsigned type matters where char is signed: byte 0x80 would
        // otherwise widen to FFFFFF80 and be cut off by the small buffer.
        std::snprintf(unit, sizeof(unit), "%X ", static_cast<unsigned>(static_cast<Unsigned>(c)));
        out += unit;
    }
    return out;
}

// A text in both forms; for malformed text, the form the other one reads as.
struct TextCase {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf, WellFormedTextConvertsBothWays)
{
    // The cases sit on the edges where the encoded length changes, and on both sides of the
    // surrogate gap. The text with a NUL passes its length of 3, since a bare literal would end at
    // the NUL.
    const std::vector<TextCase> cases = {
        {"empty", "", u""},
        {"ASCII", "Tarnik Tendra LX-4", u"Tarnik Tendra LX-4"},
        {"a NUL among the text", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"the last one-byte character", "\x7F", u"\u007F"},
        {"the first and last two-byte characters", "\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
        {"two-byte letters", "\xC3\xA9\xD0\x96", u"\u00E9\u0416"},
        {"the first three-byte character", "\xE0\xA0\x80", u"\u0800"},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000"},
        {"U+FFFD itself", "\xEF\xBF\xBD", u"\uFFFD"},
        {"the last of the basic plane", "\xEF\xBF\xBF", u"\uFFFF"},
        {"the first four-byte character", "\xF0\x90\x80\x80", u"\U00010000"},
        {"a four-byte character among others", "x\xF0\x9D\x84\x9Ey", u"x\U0001D11Ey"},
        {"the last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.name;
        EXPECT_TRUE(isValidUtf8(c.utf8)) << c.name;
    }
}

// Every scalar value, in blocks of 4096 code points, as another
// implementation converts them.
TEST(Utf, EveryScalarValueAgreesWithTheReference)
{
    // 0x110000 / 0x1000 makes 272 blocks, so a failure names a small range and the reference is
    // called once per block, not once per character.
    for (char32_t first = 0; first < 0x110000; first += 0x1000) {
        std::u16string utf16;
        for (char32_t c = first; c < first + 0x1000; ++c) {
            // Surrogates are not scalar values and have no well-formed encoding, so the block from
            // U+D000 holds only its first 2048 code points.
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            if (c >= 0x10000) {
                // The test makes its own surrogate pairs, so the input depends on neither
                // implementation. For U+1D11E the offset is 0xD11E: its upper bits, 0x34, give
                // D834 and its low ten bits, 0x11E, give DD1E.
                utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                utf16 += static_cast<char16_t>(c);
            }
        }
        if (utf16.empty())
            continue;
        const std::string utf8 = referenceUtf8(utf16);
        SCOPED_TRACE("code points from U+" + std::to_string(first) + " (decimal), against " + utfReferenceName());
        // ASSERT ends the test at the first bad block, where EXPECT could print long strings for
        // block after block.
        ASSERT_EQ(utf16ToUtf8(utf16), utf8);
        ASSERT_EQ(utf8ToUtf16(utf8), utf16);
        // The reference must also read its own bytes back, which checks the two reference
        // functions against each other.
        ASSERT_EQ(referenceUtf16(utf8), utf16);
        ASSERT_TRUE(isValidUtf8(utf8));
    }
}

TEST(Utf, EachMaximalIllFormedSubsequenceBecomesOneReplacementCharacter)
{
    // In the first case F1 80 80, E1 80 and C2 are each a valid start cut short, so each gives one
    // U+FFFD. An overlong form gives more: after E0 only A0 to BF may follow, so in E0 80 AF the
    // lead stands alone and each later byte is an error of its own, three in all. Literals such as
    // "a\x80" "b" are split because the hex escape would otherwise take the b as another digit.
    const std::vector<TextCase> cases = {
        {"Unicode's own example of the practice", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        {"a continuation byte alone", "a\x80" "b", u"a\uFFFDb"},
        {"the lead bytes C0 and C1, never used", "\xC0\xAF\xC1\xBF", repeated(kReplacement, 4)},
        {"an overlong three-byte form", "\xE0\x80\xAF", repeated(kReplacement, 3)},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", repeated(kReplacement, 4)},
        {"an encoded high surrogate", "\xED\xA0\x80", repeated(kReplacement, 3)},
        {"an encoded low surrogate", "\xED\xBF\xBF", repeated(kReplacement, 3)},
        {"a code point past U+10FFFF", "\xF4\x90\x80\x80", repeated(kReplacement, 4)},
        {"the lead bytes F5 to FF", "\xF5\xF8\xFC\xFE\xFF", repeated(kReplacement, 5)},
        {"a five-byte form", "\xF8\x88\x80\x80\x80", repeated(kReplacement, 5)},
        {"a sequence cut short by the end", "a\xE2\x82", u"a\uFFFD"},
        {"a four-byte sequence cut short by the end", "\xF0\x9F\x98", kReplacement},
        {"a sequence cut short by ASCII", "\xE2\x82" "b", u"\uFFFDb"},
        {"a sequence cut short by another lead", "\xE2\x82\xC3\xA9", u"\uFFFD\u00E9"},
        {"a lead byte at the very end", "ok\xC3", u"ok\uFFFD"},
    };
    for (const TextCase& c : cases) {
        // Only this direction is checked, since U+FFFD encodes as EF BF BD and the original bytes
        // are lost.
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.name << ": " << hex(utf8ToUtf16(c.utf8));
        EXPECT_FALSE(isValidUtf8(c.utf8)) << c.name;
    }
}

TEST(Utf, AnUnpairedSurrogateBecomesOneReplacementCharacter)
{
    const std::vector<TextCase> cases = {
        {"a high surrogate alone", "a\xEF\xBF\xBD" "b", {u'a', 0xD834, u'b'}},
        {"a low surrogate alone", "\xEF\xBF\xBD" "b", {0xDD1E, u'b'}},
        {"a high surrogate last", "a\xEF\xBF\xBD", {u'a', 0xD83D}},
        {"a pair the wrong way round", "\xEF\xBF\xBD\xEF\xBF\xBD", {0xDE00, 0xD83D}},
        {"two high surrogates, then a low one", "\xEF\xBF\xBD\xF0\x9F\x98\x80", {0xD83D, 0xD83D, 0xDE00}},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.name;
}

// Whatever the bytes, the text read from them is well-formed and reads the
// same again, and well-formed bytes come back unchanged.
TEST(Utf, AnyBytesReadAsWellFormedText)
{
    // The fixed seed repeats the same bytes on each run with a given standard library. The
    // distributions may differ between libraries, so the counts at the end have wide limits.
    std::mt19937 random(20240611);
    // Both ends are included, so empty strings come up too.
    std::uniform_int_distribution<int> length(0, 24);
    // Bytes weighted towards the ones that start and continue sequences.
    const std::vector<unsigned char> pool = {'a', 0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                             0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    // The upper end is included here as well, hence size() - 1.
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    int wellFormed = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string bytes(static_cast<std::size_t>(length(random)), '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(pool[pick(random)]);
        const std::u16string units = utf8ToUtf16(bytes);
        const std::string again = utf16ToUtf8(units);
        ASSERT_TRUE(isValidUtf8(again)) << "from bytes " << hex(bytes);
        // This also shows that units holds no unpaired surrogate: one would have been written as
        // U+FFFD and read back as a different unit.
        ASSERT_EQ(utf8ToUtf16(again), units);
        if (isValidUtf8(bytes)) {
            ++wellFormed;
            // Malformed input cannot meet this, because its bad bytes have become U+FFFD.
            ASSERT_EQ(again, bytes);
        }
    }
    // The pool makes both kinds often enough for the property to mean something.
    EXPECT_GT(wellFormed, 1000);
    EXPECT_LT(wellFormed, 190000);
}

} // namespace
} // namespace lx4test
