// The plug-in's state as hosts store it in their projects: the exact bytes
// written, and what the reader makes of every chunk it can meet.
#include "BundleFixture.hpp"
#include "DiagnosticLines.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vst3;
using Bytes = std::vector<uint8_t>;

// Tokens joined by 0x00, each closed by 0x00.
Bytes tokens(std::initializer_list<std::string> parts)
{
    Bytes bytes;
    for (const std::string& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        bytes.push_back(0x00);
    }
    return bytes;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kEnd = {0xFE, 0x00};

using lx4test::diagnosticsOf;

Bytes stateChunk(const std::string& value)
{
    return tokens({"__dpf_state_begin__", "device", value, "__dpf_state_end__"}) + kEnd;
}

class StateChunk : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = lx4test::loadBundle();
        plugin.reset(new lx4host::PluginInstance(module));
    }

    Bytes save()
    {
        auto stream = lx4host::MemoryStream::create();
        EXPECT_EQ(plugin->component()->getState(stream.get()), kResultOk);
        return stream->bytes();
    }

    tresult load(const Bytes& chunk)
    {
        auto stream = lx4host::MemoryStream::create(chunk);
        return plugin->component()->setState(stream.get());
    }

    // The selection the plug-in holds now, read back through a saved chunk.
    std::string selection()
    {
        const Bytes chunk = save();
        const size_t valueStart = 27;
        if (chunk.size() < 48)
            return "<short chunk>";
        return std::string(chunk.begin() + valueStart, chunk.end() - 21);
    }

    std::shared_ptr<lx4host::Module> module;
    std::unique_ptr<lx4host::PluginInstance> plugin;
};

TEST_F(StateChunk, AnEmptySelectionIsExactlyFortyEightBytes)
{
    const Bytes expected = {
        0x5f, 0x5f, 0x64, 0x70, 0x66, 0x5f, 0x73, 0x74, 0x61, 0x74, 0x65, 0x5f, 0x62, 0x65, 0x67, 0x69,
        0x6e, 0x5f, 0x5f, 0x00, 0x64, 0x65, 0x76, 0x69, 0x63, 0x65, 0x00, 0x00, 0x5f, 0x5f, 0x64, 0x70,
        0x66, 0x5f, 0x73, 0x74, 0x61, 0x74, 0x65, 0x5f, 0x65, 0x6e, 0x64, 0x5f, 0x5f, 0x00, 0xfe, 0x00,
    };
    EXPECT_EQ(save(), expected);
    EXPECT_EQ(load(expected), kResultOk);
    EXPECT_EQ(save(), expected);
}

TEST_F(StateChunk, AValueSitsAtOffset27AndLengthensTheChunk)
{
    ASSERT_EQ(load(stateChunk("abc")), kResultOk);
    const Bytes chunk = save();
    ASSERT_EQ(chunk.size(), 51u);
    EXPECT_EQ(std::string(chunk.begin() + 27, chunk.begin() + 30), "abc");
    EXPECT_EQ(chunk, stateChunk("abc"));
}

TEST_F(StateChunk, LongValuesAndOneByteStreamsGiveTheSameResult)
{
    const std::string longValue(1200, 'x');
    {
        auto stream = lx4host::MemoryStream::create(stateChunk(longValue));
        ASSERT_EQ(plugin->component()->setState(stream.get()), kResultOk);
        EXPECT_GE(stream->readCallCount(), 3) << "a 1248-byte chunk comes in pieces of at most 511 bytes";
    }
    EXPECT_EQ(selection(), longValue);

    {
        auto stream = lx4host::MemoryStream::create(stateChunk("one-byte"));
        stream->setMaxBytesPerRead(1);
        ASSERT_EQ(plugin->component()->setState(stream.get()), kResultOk);
    }
    EXPECT_EQ(selection(), "one-byte");

    auto out = lx4host::MemoryStream::create();
    out->setMaxBytesPerWrite(1);
    ASSERT_EQ(plugin->component()->getState(out.get()), kResultOk);
    EXPECT_EQ(out->bytes(), stateChunk("one-byte"));
    EXPECT_EQ(out->writeCallCount(), static_cast<int>(stateChunk("one-byte").size()));
}

TEST_F(StateChunk, StreamFailuresEndTheOperationWithTheirResult)
{
    ASSERT_EQ(load(stateChunk("kept")), kResultOk);

    auto failingWrite = lx4host::MemoryStream::create();
    failingWrite->setMaxBytesPerWrite(10);
    failingWrite->failWritesAfter(2, kOutOfMemory);
    EXPECT_EQ(plugin->component()->getState(failingWrite.get()), kOutOfMemory);

    auto refusingWrite = lx4host::MemoryStream::create();
    refusingWrite->writeNothingAfter(0);
    EXPECT_EQ(plugin->component()->getState(refusingWrite.get()), kInternalError);

    auto failingRead = lx4host::MemoryStream::create(stateChunk("never"));
    failingRead->setMaxBytesPerRead(5);
    failingRead->failReadsAfter(1, kInvalidArgument);
    EXPECT_EQ(plugin->component()->setState(failingRead.get()), kInvalidArgument);
    EXPECT_EQ(selection(), "kept");
}

struct ReaderCase {
    const char* name;
    Bytes chunk;
    tresult result;
    const char* selectionAfter; // the selection before is "before"
};

// Shown in test listings instead of the case's raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class StateReader : public StateChunk, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(StateReader, Outcome)
{
    ASSERT_EQ(load(stateChunk("before")), kResultOk);
    const ReaderCase& c = GetParam();
    const std::vector<std::string> lines = diagnosticsOf([&] { EXPECT_EQ(load(c.chunk), c.result); });
    EXPECT_EQ(selection(), c.selectionAfter);
    EXPECT_LE(lines.size(), 1u) << "a read writes at most one diagnostic line";
    if (c.result != kResultOk) {
        EXPECT_EQ(lines.size(), 1u) << "a refused chunk is reported";
    }
}

const Bytes kBegin = tokens({"__dpf_state_begin__"});
const Bytes kStateEnd = tokens({"__dpf_state_end__"});

INSTANTIATE_TEST_SUITE_P(
    Chunks, StateReader,
    ::testing::Values(
        ReaderCase{"EndMarker", stateChunk("new"), kResultOk, "new"},
        ReaderCase{"EmptyValue", stateChunk(""), kResultOk, ""},
        ReaderCase{"StopsAfterTheValue", kBegin + tokens({"device", "cut"}), kInternalError, "cut"},
        ReaderCase{"StopsInsideTheValue", kBegin + tokens({"device"}) + Bytes{'c', 'u'}, kInternalError, "before"},
        ReaderCase{"EmptyStream", Bytes{}, kInternalError, "before"},
        ReaderCase{"EndBeforeBegin", kStateEnd + kBegin + tokens({"device", "x", "__dpf_state_end__"}) + kEnd, kInternalError, "before"},
        ReaderCase{"DeviceTwice", kBegin + tokens({"device", "first", "device", "second"}) + kStateEnd + kEnd, kResultOk, "second"},
        ReaderCase{"UndeclaredKeyBeside", kBegin + tokens({"colour", "blue", "device", "dev"}) + kStateEnd + kEnd, kResultOk, "dev"},
        ReaderCase{"EmptyKeySkipped", kBegin + tokens({"", "v", "device", "dev"}) + kStateEnd + kEnd, kResultOk, "dev"},
        ReaderCase{"PairOutsideSections", tokens({"device", "outside"}) + kEnd, kResultOk, "before"},
        ReaderCase{"ParameterSectionIgnored",
                   kBegin + tokens({"device", "dev"}) + kStateEnd
                       + tokens({"__dpf_parameters_begin__", "gain", "0.5", "device", "p", "__dpf_parameters_end__"}) + kEnd,
                   kResultOk, "dev"},
        ReaderCase{"ProgramAtTheStart", tokens({"__dpf_program__", "3"}) + stateChunk("dev"), kResultOk, "dev"},
        ReaderCase{"ProgramAfterASection",
                   kBegin + tokens({"device", "dev"}) + kStateEnd + tokens({"__dpf_program__", "3"}) + kEnd,
                   kInternalError, "dev"},
        ReaderCase{"ProgramInsideStates", kBegin + tokens({"__dpf_program__", "1"}) + kStateEnd + kEnd, kInternalError, "before"},
        ReaderCase{"StateSectionTwice",
                   kBegin + tokens({"device", "one"}) + kStateEnd + kBegin + tokens({"device", "two"}) + kStateEnd + kEnd,
                   kResultOk, "two"},
        ReaderCase{"BeginInsideStates", kBegin + kBegin + kEnd, kInternalError, "before"},
        ReaderCase{"StatesAfterParameters",
                   tokens({"__dpf_parameters_begin__", "__dpf_parameters_end__"}) + stateChunk("x"), kInternalError, "before"},
        ReaderCase{"MarkerTextAsValue", kBegin + tokens({"device", "__dpf_state_end__"}) + kStateEnd + kEnd, kResultOk,
                   "__dpf_state_end__"},
        ReaderCase{"BytesAfterTheEndAreIgnored", stateChunk("dev") + tokens({"garbage"}), kResultOk, "dev"}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// Pairs with an empty key, as a damaged project may hold by the thousand.
Bytes emptyKeyPairs(int count)
{
    Bytes bytes;
    for (int i = 0; i < count; ++i)
        bytes = bytes + tokens({"", "v"});
    return bytes;
}

struct RepeatedFaultCase {
    const char* name;
    Bytes chunk;
    vst3::int32 bytesPerRead; // 0: as the stream likes
    tresult result;
    const char* selectionAfter;
    const char* line; // what the one line says besides the count
};

void PrintTo(const RepeatedFaultCase& c, std::ostream* out) { *out << c.name; }

class StateReaderDiagnostics : public StateChunk, public ::testing::WithParamInterface<RepeatedFaultCase> {};

constexpr int kRepeats = 1000;

// However often a fault repeats, the host's log gets one line per read that
// counts the repeats, and the read ends as it would without the line.
TEST_P(StateReaderDiagnostics, OneLinePerReadCountsTheRepeats)
{
    ASSERT_EQ(load(stateChunk("before")), kResultOk);
    const RepeatedFaultCase& c = GetParam();
    auto stream = lx4host::MemoryStream::create(c.chunk);
    stream->setMaxBytesPerRead(c.bytesPerRead);
    const std::vector<std::string> lines =
        diagnosticsOf([&] { EXPECT_EQ(plugin->component()->setState(stream.get()), c.result); });
    EXPECT_EQ(selection(), c.selectionAfter);
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? std::string("no line") : lines.front() + " ...");
    EXPECT_NE(lines[0].find(" " + std::to_string(kRepeats) + " pair(s) with an empty key"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, StateReaderDiagnostics,
    ::testing::Values(
        RepeatedFaultCase{"EmptyKeysBesideTheDevice",
                          kBegin + emptyKeyPairs(kRepeats / 2) + tokens({"device", "dev"}) + emptyKeyPairs(kRepeats / 2)
                              + kStateEnd + kEnd,
                          0, kResultOk, "dev", "setState: skipped"},
        RepeatedFaultCase{"EmptyKeysReadOneByteAtATime", kBegin + emptyKeyPairs(kRepeats) + tokens({"device", "dev"}) + kStateEnd + kEnd,
                          1, kResultOk, "dev", "setState: skipped"},
        RepeatedFaultCase{"EmptyKeysInTwoStateSections",
                          kBegin + emptyKeyPairs(kRepeats / 2) + kStateEnd + kBegin + emptyKeyPairs(kRepeats / 2)
                              + tokens({"device", "dev"}) + kStateEnd + kEnd,
                          0, kResultOk, "dev", "setState: skipped"},
        RepeatedFaultCase{"EmptyKeysThenTheStreamEnds", kBegin + emptyKeyPairs(kRepeats) + tokens({"device", "cut"}), 0,
                          kInternalError, "cut", "the state ends before its end marker"},
        RepeatedFaultCase{"EmptyKeysThenAMisplacedMarker", kBegin + emptyKeyPairs(kRepeats) + kBegin + kEnd, 0,
                          kInternalError, "before", "malformed state"}),
    [](const ::testing::TestParamInfo<RepeatedFaultCase>& info) { return std::string(info.param.name); });

TEST_F(StateChunk, AFailingStreamAfterEmptyKeysIsOneLineWithTheStreamsResult)
{
    ASSERT_EQ(load(stateChunk("before")), kResultOk);
    auto stream = lx4host::MemoryStream::create(kBegin + emptyKeyPairs(kRepeats) + tokens({"device", "dev"}) + kStateEnd + kEnd);
    stream->setMaxBytesPerRead(100);
    stream->failReadsAfter(10, kInvalidArgument);
    const std::vector<std::string> lines =
        diagnosticsOf([&] { EXPECT_EQ(plugin->component()->setState(stream.get()), kInvalidArgument); });
    EXPECT_EQ(selection(), "before");
    ASSERT_EQ(lines.size(), 1u);
    // The pairs of three bytes that the ten pieces before the failure hold whole.
    const size_t pairsRead = (10 * 100 - kBegin.size()) / 3;
    EXPECT_NE(lines[0].find("failed to read (result " + std::to_string(kInvalidArgument) + ")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" " + std::to_string(pairsRead) + " pair(s) with an empty key"), std::string::npos) << lines[0];
}

TEST_F(StateChunk, ACleanReadWritesNothing)
{
    EXPECT_TRUE(diagnosticsOf([&] { EXPECT_EQ(load(stateChunk("dev")), kResultOk); }).empty());
}

} // namespace
