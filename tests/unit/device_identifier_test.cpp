// PulseAudio's and Core Audio's device identifiers as the text that the state
// and the host's chunk hold, and back.
#include "DeviceIdentifier.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace DISTRHO {
namespace {

// Checks the conversion between ma_device_id records and strings in both directions. This helper
// builds the expected record by clearing it and copying the bytes in, cut at the record's size.
// The tests compare whole records byte for byte, so the tail behind a short text counts too and
// must be zero.
ma_device_id recordOf(const std::string& bytes)
{
    ma_device_id id;
    std::memset(&id, 0, sizeof(id));
    std::memcpy(&id, bytes.data(), std::min(bytes.size(), sizeof(id)));
    return id;
}

TEST(DeviceIdentifier, RecordsReadAsTheirTextAndBack)
{
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a PulseAudio source name", "alsa_input.usb-Tarnik_Tendra_LX-4-00.analog-stereo"},
        {"empty", ""},
        {"UTF-8 bytes", "Ger\xc3\xa4t \xe2\x82\xac"},
        {"the whole record, without a NUL", std::string(sizeof(ma_device_id), 'a')},
    };
    for (const auto& c : cases) {
        const ma_device_id record = recordOf(c.text);
        EXPECT_EQ(identifierText(record), c.text) << c.name;

        ma_device_id back;
        // Filled with a non-zero pattern so that a byte the conversion left unwritten fails the
        // comparison. The empty text needs this most, as its whole record must become zero.
        std::memset(&back, 0xAB, sizeof(back));
        ASSERT_TRUE(identifierRecord(c.text, back)) << c.name;
        EXPECT_EQ(std::memcmp(&back, &record, sizeof(record)), 0) << c.name;
    }
}

TEST(DeviceIdentifier, TextsNoRecordHasAreRefused)
{
    const struct {
        const char* name;
        // A std::string because one case holds a NUL: built with length 3, it keeps the b that a C
        // string would lose.
        std::string text;
    } cases[] = {
        {"one byte more than the record holds", std::string(sizeof(ma_device_id) + 1, 'a')},
        {"an embedded NUL", std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        ma_device_id id;
        std::memset(&id, 0xAB, sizeof(id));
        EXPECT_FALSE(identifierRecord(c.text, id)) << c.name;
        const std::vector<unsigned char> zeros(sizeof(id), 0);
        EXPECT_EQ(std::memcmp(&id, zeros.data(), sizeof(id)), 0) << c.name << ": the record is left cleared";
    }
}

} // namespace
} // namespace DISTRHO
