// The LV2 plug-in's state in lx4-host's state file: the bytes every format's
// file holds, one pair per text value in the plug-in's namespace; what else
// a plug-in saves, and files that are not such bytes, refused.
#include "lx4host/lv2_plugin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lx4host::Lv2Plugin;

// Checks lv2StateToChunk and lv2StateFromChunk against literal bytes and against each other. A
// chunk is a begin marker, then each key without its namespace and each text, both closed by a
// NUL, then an end marker and FE 00. The tables of bad input change one thing at a time, so each
// row stands for one rule.
constexpr const char* kUri = "urn:lx4test:plugin";
constexpr const char* kText = "http://lv2plug.in/ns/ext/atom#String";

std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The length is given because a string built from the literal alone would stop at the first NUL.
// Here it is 19 characters and the NUL; in kEnd it is 17 characters, the NUL, FE and 00.
const std::string kBegin("__dpf_state_begin__\0", 20);
const std::string kEnd("__dpf_state_end__\0\xFE\0", 20);

TEST(Lv2StateFile, TextValuesInThePluginsNamespaceMakeTheChunkAndComeBack)
{
    const std::vector<Lv2Plugin::StateValue> values = {
        {std::string(kUri) + "#device", kText, std::string("lx4_b\0", 6)},
        {std::string(kUri) + "#empty", kText, std::string("\0", 1)},
    };
    const std::vector<uint8_t> chunk = lx4host::lv2StateToChunk(kUri, values);
    // The 20 bytes are device and its NUL (7), lx4_b and its NUL (6), empty and its NUL (6), and
    // the single NUL of the empty text.
    EXPECT_EQ(chunk, bytes(kBegin + std::string("device\0lx4_b\0empty\0\0", 20) + kEnd));

    const std::vector<Lv2Plugin::StateValue> back = lx4host::lv2StateFromChunk(kUri, chunk);
    ASSERT_EQ(back.size(), 2u);
    for (std::size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(back[i].key, values[i].key);
        EXPECT_EQ(back[i].type, kText);
        EXPECT_EQ(back[i].bytes, values[i].bytes);
    }
    // No values still make a chunk with both markers; zero bytes are refused, as the last table
    // shows.
    EXPECT_TRUE(lx4host::lv2StateFromChunk(kUri, lx4host::lv2StateToChunk(kUri, {})).empty());
}

TEST(Lv2StateFile, WhatTheFileCannotHoldIsRefused)
{
    // A NUL separates the entries in the file, so the text "lx4", NUL, "b" would read back as the
    // text lx4 followed by a key b.
    struct Case {
        const char* name;
        Lv2Plugin::StateValue value;
    } cases[] = {
        {"a key of another namespace", {"urn:lx4test:other#device", kText, std::string("x\0", 2)}},
        {"the namespace itself", {std::string(kUri) + "#", kText, std::string("x\0", 2)}},
        {"a value that is not text", {std::string(kUri) + "#device", "http://lv2plug.in/ns/ext/atom#Int", "1234"}},
        {"text without its closing NUL", {std::string(kUri) + "#device", kText, "lx4_b"}},
        {"text with a NUL inside", {std::string(kUri) + "#device", kText, std::string("lx4\0b\0", 6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(lx4host::lv2StateToChunk(kUri, {c.value}), lx4host::Error);
    }
}

TEST(Lv2StateFile, BytesThatAreNotAStateFileAreRefused)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no begin marker", std::string("device\0x\0", 9) + kEnd},
        {"a key without its value", kBegin + std::string("device\0", 7) + kEnd},
        {"no end marker", kBegin + std::string("device\0x\0\xFE\0", 11)},
        {"cut inside a text", kBegin + "dev"},
        {"no FE 00 after the end marker", kBegin + std::string("__dpf_state_end__\0", 18)},
        {"bytes after FE 00", kBegin + kEnd + "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(lx4host::lv2StateFromChunk(kUri, bytes(c.bytes)), lx4host::Error);
    }
}

TEST(Lv2StateFile, AnLv2PathIsAFolderEndingInDotLv2)
{
    // No folder is created here, so the path's text has to decide. A trailing slash is accepted,
    // only the last extension counts, and ".lv2" alone has no name before it.
    EXPECT_TRUE(lx4host::isLv2Path("build/Tarnik Tendra LX-4 Input.lv2"));
    EXPECT_TRUE(lx4host::isLv2Path("/usr/lib/lv2/x.lv2/"));
    EXPECT_FALSE(lx4host::isLv2Path("x.vst3"));
    EXPECT_FALSE(lx4host::isLv2Path("x.lv2.clap"));
    EXPECT_FALSE(lx4host::isLv2Path(".lv2"));
}

} // namespace
