// WASAPI's UTF-16 device identifiers as the UTF-8 text that the state and the
// host's chunk hold, and back.
#include "DeviceIdentifier.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace DISTRHO {
namespace {

// Checks both directions between the fixed UTF-16 array in a miniaudio device record and UTF-8
// text. Well-formed identifiers must survive the round trip, unpaired surrogates are replaced when
// read as text, and text that no record could hold is refused. The capacity is taken from the
// record type itself, so the cases at its limit move with it.
constexpr size_t kUnits = sizeof(ma_device_id::wasapi) / sizeof(ma_device_id::wasapi[0]);

// The whole record is cleared first: unused units become NUL, and the bytes outside the wasapi
// member are zero, which the comparison of entire records relies on. Input longer than kUnits is
// cut, and input of exactly kUnits leaves no terminator.
ma_device_id recordOf(const std::u16string& units)
{
    ma_device_id id;
    std::memset(&id, 0, sizeof(id));
    for (size_t i = 0; i < units.size() && i < kUnits; ++i)
        id.wasapi[i] = static_cast<ma_wchar_win32>(units[i]);
    return id;
}

struct TextCase {
    const char* name;
    std::u16string units;
    std::string text;
};

const std::vector<TextCase>& textCases()
{
    static const std::vector<TextCase> cases = {
        {"an identifier as WASAPI gives it", u"{0.0.1.00000000}.{5f4c2e3a-1b2c-4d5e-8f90-a1b2c3d4e5f6}",
         "{0.0.1.00000000}.{5f4c2e3a-1b2c-4d5e-8f90-a1b2c3d4e5f6}"},
        {"empty", u"", ""},
        {"two-byte characters", u"Ger\u00e4t \u00e9", "Ger\xc3\xa4t \xc3\xa9"},
        {"three-byte characters", u"\u20ac\uffee", "\xe2\x82\xac\xef\xbf\xae"},
        {"a surrogate pair", u"x\U0001d11ey", "x\xf0\x9d\x84\x9ey"},
        {"the whole record, without a NUL", std::u16string(kUnits, u'a'), std::string(kUnits, 'a')},
    };
    return cases;
}

TEST(DeviceIdentifierWindows, RecordsReadAsUtf8AndBack)
{
    for (const TextCase& c : textCases()) {
        const ma_device_id record = recordOf(c.units);
        EXPECT_EQ(identifierText(record), c.text) << c.name;

        ma_device_id back;
        // Filled with a pattern first, so that bytes identifierRecord did not write would differ
        // from the cleared record.
        std::memset(&back, 0xAB, sizeof(back));
        ASSERT_TRUE(identifierRecord(c.text, back)) << c.name;
        EXPECT_EQ(std::memcmp(&back, &record, sizeof(record)), 0) << c.name;
    }
}

TEST(DeviceIdentifierWindows, UnpairedSurrogatesReadAsReplacementCharacter)
{
    // Each lone surrogate becomes U+FFFD, the bytes EF BF BD, and its neighbours are kept: a,
    // D834, b reads as five bytes. The literals are split before "b" because b is a hex digit and
    // would otherwise be taken into the \xbd escape.
    const struct {
        const char* name;
        std::u16string units;
        std::string text;
    } cases[] = {
        {"a high surrogate alone", {u'a', static_cast<char16_t>(0xD834), u'b'}, "a\xef\xbf\xbd" "b"},
        {"a low surrogate alone", {static_cast<char16_t>(0xDD1E), u'b'}, "\xef\xbf\xbd" "b"},
        {"a high surrogate last in the record", std::u16string(kUnits - 1, u'a') + static_cast<char16_t>(0xD834),
         std::string(kUnits - 1, 'a') + "\xef\xbf\xbd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(identifierText(recordOf(c.units)), c.text) << c.name;
}

TEST(DeviceIdentifierWindows, TextsNoRecordHasAreRefused)
{
    // The limit counts UTF-16 units, not bytes or characters. In the second case the last
    // character takes two units, so kUnits - 1 letters and the pair make kUnits + 1. The text with
    // the NUL is given its length of 3, since it would otherwise end after the a.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"one unit more than the record holds", std::string(kUnits + 1, 'a')},
        {"a surrogate pair past the record's end", std::string(kUnits - 1, 'a') + "\xf0\x9d\x84\x9e"},
        {"an embedded NUL", std::string("a\0b", 3)},
        {"a continuation byte alone", "a\x80"},
        {"an overlong encoding", "\xc0\xaf"},
        {"an encoded surrogate", "\xed\xa0\x80"},
        {"a sequence cut short", "\xe2\x82"},
        {"a code point past U+10FFFF", "\xf4\x90\x80\x80"},
        {"a five-byte lead", "\xf8\x88\x80\x80\x80"},
    };
    for (const auto& c : cases) {
        ma_device_id id;
        // The pattern makes sure that the zeros expected after a refusal were written by
        // identifierRecord.
        std::memset(&id, 0xAB, sizeof(id));
        EXPECT_FALSE(identifierRecord(c.text, id)) << c.name;
        const std::vector<unsigned char> zeros(sizeof(id), 0);
        EXPECT_EQ(std::memcmp(&id, zeros.data(), sizeof(id)), 0) << c.name << ": the record is left cleared";
    }
}

} // namespace
} // namespace DISTRHO
