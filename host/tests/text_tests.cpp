/*
 * Pins down the text conversions that plug-in data passes through: class ids to hex, UTF-16 to and
 * from UTF-8, fixed-size fields, and result codes to names and exceptions. The cases centre on the
 * edges, such as missing terminators, unpaired surrogates and fields that are too short.
 */
#include "lx4host/errors.hpp"
#include "lx4host/text.hpp"

#include <gtest/gtest.h>

namespace lx4host {
namespace {

TEST(UidToHex, PrintsTheSixteenBytesInMemoryOrderAsUppercasePairs)
{
    // Values from 0x80 up need the cast, as they do not fit a signed char in a braced list. They
    // must still print as two digits, without sign extension.
    const vst3::TUID uid = {0x20, 0x46, 0x50, 0x44, 0x00, 0x01, 0x7F, static_cast<char>(0x80),
                            static_cast<char>(0xAB), static_cast<char>(0xCD), static_cast<char>(0xEF),
                            static_cast<char>(0xFF), 0x0A, 0x0B, 0x0C, 0x0D};
    EXPECT_EQ(uidToHex(uid), "20 46 50 44 00 01 7F 80 AB CD EF FF 0A 0B 0C 0D");
}

TEST(UidToHex, UsesTheNonWindowsByteOrderOfInterfaceIdentifiers)
{
    // On Windows the first four bytes would be stored as 31 FF 31 E8.
    EXPECT_EQ(uidToHex(vst3::iid::IComponent), "E8 31 FF 31 F2 D5 43 01 92 8E BB EE 25 69 78 02");
}

TEST(Utf16ToUtf8, ConvertsAsciiAndStopsAtTheTerminator)
{
    const vst3::char16 text[8] = {'G', 'a', 'i', 'n', 0, 'x', 'y', 'z'};
    EXPECT_EQ(utf16ToUtf8(text), "Gain");
}

TEST(Utf16ToUtf8, EncodesTwoAndThreeByteCharacters)
{
    const vst3::char16 text[] = {0x00E9, 0x20AC, 0};
    EXPECT_EQ(utf16ToUtf8(text), "\xC3\xA9\xE2\x82\xAC");
}

TEST(Utf16ToUtf8, JoinsSurrogatePairs)
{
    // The pair yields 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const vst3::char16 text[] = {0xD83D, 0xDE00, 0}; // U+1F600
    EXPECT_EQ(utf16ToUtf8(text), "\xF0\x9F\x98\x80");
}

TEST(Utf16ToUtf8, ReplacesUnpairedSurrogates)
{
    const vst3::char16 text[] = {'a', 0xDE00, 'b', 0xD83D, 0};
    // Each stray half becomes U+FFFD, bytes EF BF BD, and the one before the terminator does not
    // swallow it. The literal is split because b is a hex digit and would extend the \xBD escape.
    EXPECT_EQ(utf16ToUtf8(text), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(Utf16ToUtf8, StopsAtTheCapacityWhenTheTerminatorIsMissing)
{
    const vst3::char16 text[3] = {'a', 'b', 'c'};
    EXPECT_EQ(utf16ToUtf8(text), "abc");
    // An explicit capacity takes the place of the array's size.
    EXPECT_EQ(utf16ToUtf8(text, 2), "ab");
}

TEST(Utf8ToUtf16, RoundTripsAndTerminates)
{
    vst3::String128 field;
    utf8ToUtf16("Tarnik \xC3\xA9 \xF0\x9F\x98\x80", field, 128);
    EXPECT_EQ(utf16ToUtf8(field), "Tarnik \xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(Utf8ToUtf16, TruncatesWithoutSplittingASurrogatePair)
{
    // Filled with 1 so that a terminator which was not written shows. After "ab" and the
    // terminator one unit is left, too little for the two units of U+1F600, so the character is
    // dropped whole.
    vst3::char16 field[4] = {1, 1, 1, 1};
    utf8ToUtf16("ab\xF0\x9F\x98\x80", field, 4); // room for "ab" and the terminator only
    EXPECT_EQ(field[0], 'a');
    EXPECT_EQ(field[1], 'b');
    EXPECT_EQ(field[2], 0);
}

TEST(FixedString, ReadsFieldsThatLackTheirTerminator)
{
    const vst3::char8 field[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(fixedString(field), "abcd");
    const vst3::char8 shorter[4] = {'a', 0, 'c', 'd'};
    EXPECT_EQ(fixedString(shorter), "a");
}

TEST(HexNumber, PadsToTheRequestedDigits)
{
    // The digit count leaves out the 0x prefix.
    EXPECT_EQ(hexNumber(0x440, 8), "0x00000440");
    EXPECT_EQ(hexNumber(3, 16), "0x0000000000000003");
}

TEST(ResultName, NamesKnownCodesAndShowsTheNumber)
{
    EXPECT_EQ(resultName(vst3::kResultOk), "kResultOk (0)");
    EXPECT_EQ(resultName(vst3::kInvalidArgument), "kInvalidArgument (2)");
    EXPECT_EQ(resultName(vst3::kNoInterface), "kNoInterface (-1)");
    EXPECT_EQ(resultName(42), "unknown result (42)");
}

TEST(RequireOk, ThrowsWithTheCallAndTheCode)
{
    EXPECT_NO_THROW(requireOk(vst3::kResultOk, "IComponent::setActive(true)"));
    try {
        requireOk(vst3::kNotImplemented, "IComponent::setActive(true)");
        FAIL() << "requireOk accepted kNotImplemented";
    } catch (const PluginCallError& error) {
        EXPECT_EQ(error.call(), "IComponent::setActive(true)");
        EXPECT_EQ(error.result(), vst3::kNotImplemented);
        EXPECT_STREQ(error.what(), "IComponent::setActive(true) returned kNotImplemented (3)");
    }
}

} // namespace
} // namespace lx4host
