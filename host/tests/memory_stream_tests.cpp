/*
 * Bytes are written to, read from and sought in a growable in-memory stream, with the result code,
 * reported count, position and contents checked after the calls. Reads and writes share one
 * position, so the order of calls decides which bytes are touched. Further tests inject short
 * transfers, failures and empty writes, which let a caller's error handling be exercised without a
 * real fault. The last ones cover interface lookup and the reference count it changes.
 */
#include "lx4host/memory_stream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace lx4host {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MemoryStream, ReadsWhatWasWritten)
{
    auto stream = MemoryStream::create();
    char text[] = "state";
    vst3::int32 written = -1;
    ASSERT_EQ(stream->write(text, 5, &written), vst3::kResultOk);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(stream->position(), 5);

    // The write left the shared position at 5, the end of the data, so without this the read would
    // return nothing.
    stream->rewind();
    char back[5] = {};
    vst3::int32 read = -1;
    ASSERT_EQ(stream->read(back, 5, &read), vst3::kResultOk);
    EXPECT_EQ(read, 5);
    EXPECT_EQ(std::memcmp(back, "state", 5), 0);
}

TEST(MemoryStream, ReadNearTheEndReturnsFewerBytesAndThenNone)
{
    auto stream = MemoryStream::create(Bytes{1, 2, 3});
    std::uint8_t buffer[8] = {};
    vst3::int32 read = -1;
    // Asking for more than is left is not an error: 8 requested with 3 available gives 3. The end
    // shows only as a count of 0 with kResultOk, so a reading loop has to test the count as well
    // as the result.
    ASSERT_EQ(stream->read(buffer, 8, &read), vst3::kResultOk);
    EXPECT_EQ(read, 3);
    EXPECT_EQ(buffer[2], 3);
    ASSERT_EQ(stream->read(buffer, 8, &read), vst3::kResultOk);
    EXPECT_EQ(read, 0);
}

TEST(MemoryStream, AcceptsANullByteCount)
{
    auto stream = MemoryStream::create(Bytes{9, 8});
    std::uint8_t value = 0;
    EXPECT_EQ(stream->read(&value, 1, nullptr), vst3::kResultOk);
    EXPECT_EQ(value, 9);
    // The read moved the position to 1, so the 9 just read replaces the 8.
    EXPECT_EQ(stream->write(&value, 1, nullptr), vst3::kResultOk);
    EXPECT_EQ(stream->bytes(), (Bytes{9, 9}));
}

TEST(MemoryStream, RefusesNegativeCountsAndMissingBuffers)
{
    auto stream = MemoryStream::create(Bytes{1});
    vst3::int32 count = -1;
    EXPECT_EQ(stream->read(nullptr, 1, &count), vst3::kInvalidArgument);
    // The count is set to 0 even when the call is refused, so a caller never sees a leftover
    // value.
    EXPECT_EQ(count, 0);
    std::uint8_t value = 0;
    EXPECT_EQ(stream->read(&value, -1, &count), vst3::kInvalidArgument);
    EXPECT_EQ(stream->write(&value, -1, &count), vst3::kInvalidArgument);
    EXPECT_EQ(stream->position(), 0);
}

TEST(MemoryStream, SeeksFromTheStartTheCurrentPositionAndTheEnd)
{
    auto stream = MemoryStream::create(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    vst3::int64 where = -1;
    ASSERT_EQ(stream->seek(4, vst3::kIBSeekSet, &where), vst3::kResultOk);
    EXPECT_EQ(where, 4);
    // Relative seeks add a signed offset to their base: 4 - 1 = 3 from the current position, then
    // 10 - 2 = 8 from the end.
    ASSERT_EQ(stream->seek(-1, vst3::kIBSeekCur, &where), vst3::kResultOk);
    EXPECT_EQ(where, 3);
    ASSERT_EQ(stream->seek(-2, vst3::kIBSeekEnd, &where), vst3::kResultOk);
    EXPECT_EQ(where, 8);
    std::uint8_t value = 0;
    stream->read(&value, 1, nullptr);
    EXPECT_EQ(value, 8);
    vst3::int64 told = -1;
    ASSERT_EQ(stream->tell(&told), vst3::kResultOk);
    EXPECT_EQ(told, 9);
    // The result pointer is optional for seek, which has moved the position anyway, but required
    // for tell, which has nothing else to deliver.
    EXPECT_EQ(stream->seek(0, vst3::kIBSeekSet, nullptr), vst3::kResultOk);
    EXPECT_EQ(stream->tell(nullptr), vst3::kInvalidArgument);
}

TEST(MemoryStream, RefusesPositionsBeforeTheStartAndUnknownModes)
{
    auto stream = MemoryStream::create(Bytes{1, 2, 3});
    stream->seek(2, vst3::kIBSeekSet, nullptr);
    vst3::int64 where = -7;
    // The target would be 2 - 3 = -1. A refused seek leaves both the position and the caller's
    // variable alone, unlike read and write, which zero their count.
    EXPECT_EQ(stream->seek(-3, vst3::kIBSeekCur, &where), vst3::kInvalidArgument);
    EXPECT_EQ(where, -7);
    // The three seek modes are numbered 0 to 2, so 3 is the first unknown one.
    EXPECT_EQ(stream->seek(0, 3, nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(stream->position(), 2);
}

TEST(MemoryStream, WritingPastTheEndFillsTheGapWithZeros)
{
    auto stream = MemoryStream::create(Bytes{1});
    // Seeking beyond the end is allowed; the later write at 3 makes the data four bytes long and
    // zeroes bytes 1 and 2.
    ASSERT_EQ(stream->seek(3, vst3::kIBSeekSet, nullptr), vst3::kResultOk);
    std::uint8_t value = 7;
    ASSERT_EQ(stream->write(&value, 1, nullptr), vst3::kResultOk);
    EXPECT_EQ(stream->bytes(), (Bytes{1, 0, 0, 7}));
}

TEST(MemoryStream, OverwritesInTheMiddleWithoutGrowing)
{
    auto stream = MemoryStream::create(Bytes{1, 2, 3, 4});
    stream->seek(1, vst3::kIBSeekSet, nullptr);
    std::uint8_t values[2] = {8, 9};
    stream->write(values, 2, nullptr);
    EXPECT_EQ(stream->bytes(), (Bytes{1, 8, 9, 4}));
}

TEST(MemoryStream, LimitsEachCallToTheInjectedChunkSize)
{
    auto stream = MemoryStream::create();
    // The limit yields a short transfer with kResultOk, so callers must loop on the count instead
    // of assuming that everything was moved.
    stream->setMaxBytesPerCall(1);
    std::uint8_t values[3] = {5, 6, 7};
    vst3::int32 written = 0;
    ASSERT_EQ(stream->write(values, 3, &written), vst3::kResultOk);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(stream->bytes(), (Bytes{5}));

    // Replacing the contents also returns the position to 0: the one-byte read below ends at 1,
    // although the earlier write had already left it there. The chunk limit stays in force.
    stream->setBytes(Bytes{5, 6, 7});
    std::uint8_t back[3] = {};
    vst3::int32 read = 0;
    ASSERT_EQ(stream->read(back, 3, &read), vst3::kResultOk);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(stream->position(), 1);
}

TEST(MemoryStream, FailsReadsAfterTheGivenNumberOfCalls)
{
    auto stream = MemoryStream::create(Bytes{1, 2, 3, 4});
    // Two more reads succeed, then each one fails until the injection is cleared. Failing reads
    // are still counted, giving 4 calls, but do not move the position.
    stream->failReadsAfter(2, vst3::kInternalError);
    std::uint8_t value = 0;
    vst3::int32 read = -1;
    EXPECT_EQ(stream->read(&value, 1, &read), vst3::kResultOk);
    EXPECT_EQ(stream->read(&value, 1, &read), vst3::kResultOk);
    EXPECT_EQ(stream->read(&value, 1, &read), vst3::kInternalError);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(stream->read(&value, 1, &read), vst3::kInternalError);
    EXPECT_EQ(stream->position(), 2);
    EXPECT_EQ(stream->readCallCount(), 4);

    stream->clearInjectedBehaviour();
    EXPECT_EQ(stream->read(&value, 1, &read), vst3::kResultOk);
    // The position stayed at 2 through the failures, so reading resumes with the third byte.
    EXPECT_EQ(value, 3);
}

TEST(MemoryStream, FailsWritesAfterTheGivenNumberOfCallsCountedFromNow)
{
    auto stream = MemoryStream::create();
    std::uint8_t value = 1;
    // This write comes before the failure is armed and does not use up the allowance of one, so
    // two bytes are stored in total.
    stream->write(&value, 1, nullptr);
    stream->failWritesAfter(1, vst3::kOutOfMemory);
    EXPECT_EQ(stream->write(&value, 1, nullptr), vst3::kResultOk);
    vst3::int32 written = -1;
    EXPECT_EQ(stream->write(&value, 1, &written), vst3::kOutOfMemory);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(stream->bytes().size(), 2u);
}

TEST(MemoryStream, CanReportZeroBytesWrittenWhileAnsweringOk)
{
    auto stream = MemoryStream::create();
    // Zero applies from the very first write. The result claims success while nothing is stored, a
    // case that only a check of the count can catch.
    stream->writeNothingAfter(0);
    std::uint8_t values[4] = {1, 2, 3, 4};
    vst3::int32 written = -1;
    EXPECT_EQ(stream->write(values, 4, &written), vst3::kResultOk);
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(stream->bytes().empty());
    EXPECT_EQ(stream->position(), 0);
}

TEST(MemoryStream, AnswersIBStreamAndFUnknownOnly)
{
    auto stream = MemoryStream::create();
    void* found = nullptr;
    ASSERT_EQ(stream->queryInterface(vst3::uidChars(vst3::iid::IBStream), &found), vst3::kResultOk);
    EXPECT_EQ(found, static_cast<vst3::IBStream*>(stream.get()));
    // A successful query adds a reference that the caller must release, hence 2 and then 1 again.
    EXPECT_EQ(stream->referenceCount(), 2u);
    static_cast<vst3::IBStream*>(found)->release();
    EXPECT_EQ(stream->referenceCount(), 1u);

    ASSERT_EQ(stream->queryInterface(vst3::uidChars(vst3::iid::FUnknown), &found), vst3::kResultOk);
    static_cast<vst3::FUnknown*>(found)->release();

    // Any non-null value serves here, so that the null found afterwards proves the failed query
    // cleared it.
    found = &found;
    EXPECT_EQ(stream->queryInterface(vst3::uidChars(vst3::iid::IComponent), &found), vst3::kNoInterface);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(stream->referenceCount(), 1u);
}

// The host's objects share the plug-in's FUnknown base, so they refuse a
// caller's null pointers the way the plug-in's objects do.
TEST(MemoryStream, RefusesNullPointersToQueryInterface)
{
    // Checked at compile time, this ties the stream to the shared base whose null handling is
    // tested below.
    static_assert(std::is_base_of_v<vst3::ComObject<vst3::IBStream>, MemoryStream>);
    auto stream = MemoryStream::create();
    void* found = &found;
    EXPECT_EQ(stream->queryInterface(nullptr, &found), vst3::kInvalidArgument);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(stream->queryInterface(vst3::uidChars(vst3::iid::IBStream), nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(stream->referenceCount(), 1u);
}

} // namespace
} // namespace lx4host
