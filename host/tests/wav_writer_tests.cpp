/*
 * Checks the WAV writer by reading its finished files back as raw bytes and decoding them with
 * small helpers, independently of the writer's own code. Files go into a ScratchFolder, and a
 * writer is finished before its file is read. The remaining tests provoke failures, from a missing
 * folder to a full device, and expect an Error from the constructor, append or finish.
 */
#include "lx4host/errors.hpp"
#include "lx4host/wav_writer.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace lx4host {
namespace {

using testing::readFileBytes;
using testing::ScratchFolder;

// Assembles the value from little-endian bytes whatever the machine's own byte order. The top byte
// is widened first because a shifted int could not hold it: -1.0f ends in the byte 0xBF, and 0xBF
// << 24 exceeds the largest 32-bit int. A read past the end throws through at().
std::uint32_t u32At(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return bytes.at(offset) | (bytes.at(offset + 1) << 8) | (bytes.at(offset + 2) << 16) |
           (static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24);
}

std::uint16_t u16At(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

// Copies four bytes without a range check, unlike u32At, so the file's size must be asserted
// before this is called.
std::string tagAt(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    return std::string(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset) + 4);
}

float floatAt(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    // The bits are copied, not converted: a cast from the integer would turn 0x3F000000 into about
    // 1.06e9 instead of 0.5.
    const std::uint32_t bits = u32At(bytes, offset);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

TEST(StereoWavWriter, WritesAFloatHeaderWithFactChunkAndInterleavedData)
{
    ScratchFolder folder;
    const std::string path = folder.file("out.wav");
    const float left[3] = {0.5f, -1.0f, 0.25f};
    const float right[3] = {-0.5f, 1.0f, 0.0f};
    {
        StereoWavWriter wav(path, 44100);
        // Two calls of different length show that a later append continues where the earlier one
        // stopped.
        wav.append(left, right, 2);
        wav.append(left + 2, right + 2, 1);
        EXPECT_EQ(wav.framesWritten(), 3u);
        wav.finish();
    }
    const auto bytes = readFileBytes(path);
    // The header takes 12 bytes for RIFF and WAVE, 8 + 18 for the format chunk, 8 + 4 for the fact
    // chunk and 8 for the data chunk's head, 58 in all. Three frames of two 4-byte samples add 24.
    ASSERT_EQ(bytes.size(), 58u + 3 * 8);

    EXPECT_EQ(tagAt(bytes, 0), "RIFF");
    // The RIFF size leaves out the tag and the size field itself: 82 - 8 = 74.
    EXPECT_EQ(u32At(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(tagAt(bytes, 8), "WAVE");

    EXPECT_EQ(tagAt(bytes, 12), "fmt ");
    EXPECT_EQ(u32At(bytes, 16), 18u);
    EXPECT_EQ(u16At(bytes, 20), 3u);          // IEEE float
    EXPECT_EQ(u16At(bytes, 22), 2u);          // channels
    EXPECT_EQ(u32At(bytes, 24), 44100u);      // frames per second
    EXPECT_EQ(u32At(bytes, 28), 44100u * 8);  // bytes per second
    EXPECT_EQ(u16At(bytes, 32), 8u);          // bytes per frame
    EXPECT_EQ(u16At(bytes, 34), 32u);         // bits per sample
    EXPECT_EQ(u16At(bytes, 36), 0u);          // extension size

    EXPECT_EQ(tagAt(bytes, 38), "fact");
    EXPECT_EQ(u32At(bytes, 42), 4u);
    EXPECT_EQ(u32At(bytes, 46), 3u); // frames per channel

    EXPECT_EQ(tagAt(bytes, 50), "data");
    EXPECT_EQ(u32At(bytes, 54), 24u);
    for (std::size_t frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(floatAt(bytes, 58 + frame * 8), left[frame]) << "frame " << frame;
        EXPECT_EQ(floatAt(bytes, 62 + frame * 8), right[frame]) << "frame " << frame;
    }
}

TEST(StereoWavWriter, AnEmptyFileIsStillAValidHeader)
{
    ScratchFolder folder;
    const std::string path = folder.file("empty.wav");
    // The temporary writer is destroyed at the end of this statement, before the file is read.
    StereoWavWriter(path, 48000).finish();
    const auto bytes = readFileBytes(path);
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(u32At(bytes, 4), 50u);
    EXPECT_EQ(u32At(bytes, 54), 0u);
}

TEST(StereoWavWriter, ReportsAFolderThatDoesNotExist)
{
    ScratchFolder folder;
    const std::string path = folder.file("missing/out.wav");
    try {
        StereoWavWriter wav(path, 48000);
        FAIL() << "no error for " << path;
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos) << error.what();
    }
}

TEST(StereoWavWriter, ReportsADeviceThatIsFull)
{
    const float samples[1024] = {};
    try {
        StereoWavWriter wav("/dev/full", 48000);
        // Offers 64 * 1024 frames of 8 bytes, 512 KiB. Linux refuses writes to this device for
        // lack of space, but buffering may delay the error, so it may come from append or from
        // finish.
        for (int block = 0; block < 64; ++block)
            wav.append(samples, samples, 1024);
        wav.finish();
        FAIL() << "writing to /dev/full did not fail";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("No space left on device"), std::string::npos) << error.what();
    }
}

TEST(StereoWavWriter, RefusesToAppendAfterFinishing)
{
    ScratchFolder folder;
    StereoWavWriter wav(folder.file("done.wav"), 48000);
    wav.finish();
    const float sample = 0.0f;
    EXPECT_THROW(wav.append(&sample, &sample, 1), Error);
    // Finishing is a one-time step: a second call is an error, not a silent repeat.
    EXPECT_THROW(wav.finish(), Error);
}

TEST(StereoWavWriter, RefusesASampleRateOfZero)
{
    ScratchFolder folder;
    EXPECT_THROW(StereoWavWriter(folder.file("zero.wav"), 0), Error);
}

} // namespace
} // namespace lx4host
