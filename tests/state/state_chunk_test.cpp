// The plug-in's state as hosts store it in their projects: the exact bytes
// written, and what the reader makes of every chunk it can meet. The bytes,
// their pieces and the reader's outcomes are the same in every format, and
// run over each (FormatUnderTest.hpp); the failures of a stream and the
// diagnostic line's words, which name the format's calls, run on VST3.
#include "BundleFixture.hpp"
#include "DiagnosticLines.hpp"
#include "FormatUnderTest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace vst3;
using lx4test::Bytes;
using lx4test::FormatUnderTest;
using lx4test::formatsUnderTest;

// Tokens joined by 0x00, each closed by 0x00.
Bytes tokens(std::initializer_list<std::string> parts)
{
    Bytes bytes;
    // An empty part still gives its closing zero, so tokens({"", "v"}) is the three bytes 0x00 'v'
    // 0x00: a pair whose key is empty.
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

// A whole chunk with one pair: 20 bytes for the begin marker, 7 for the key, the value and its
// zero, 18 for the end marker and 2 for kEnd. That is 48 bytes plus the length of the value, the
// sizes the tests below count with.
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
        // The 20 bytes of the begin marker and the 7 of the key, each with its zero, come before
        // the value. Behind it lie 21: its own zero, the 18 of the end marker and the 2 of kEnd. A
        // chunk under 27 + 21 = 48 bytes would make the two iterators below cross.
        const size_t valueStart = 27;
        if (chunk.size() < 48)
            return "<short chunk>";
        return std::string(chunk.begin() + valueStart, chunk.end() - 21);
    }

    // Declared before the plug-in because members are destroyed in reverse order: the instance
    // goes first, while the fixture still holds the module it was made from.
    std::shared_ptr<lx4host::Module> module;
    std::unique_ptr<lx4host::PluginInstance> plugin;
};

// One instance in the format of the case.
class StateEachFormat : public ::testing::TestWithParam<FormatUnderTest> {
protected:
    void SetUp() override { plugin = GetParam().open(); }

    Bytes save(size_t maxPerWrite = 0) { return plugin->save(maxPerWrite); }
    // False stands for every result but the format's acceptance, so a test that cares which
    // refusal came compares the result of the instance's own load() instead, as StateReader does.
    bool load(const Bytes& chunk, size_t maxPerRead = 0) { return plugin->load(chunk, maxPerRead) == GetParam().accepted; }

    // The selection the plug-in holds now, read back through a saved chunk.
    std::string selection()
    {
        const Bytes chunk = save();
        if (chunk.size() < 48)
            return "<short chunk>";
        return std::string(chunk.begin() + 27, chunk.end() - 21);
    }

    std::unique_ptr<lx4test::HostedInstance> plugin;
};

std::string formatName(const ::testing::TestParamInfo<FormatUnderTest>& info)
{
    return info.param.name;
}

TEST_P(StateEachFormat, AnEmptySelectionIsExactlyFortyEightBytes)
{
    // Spelled out as bytes and not built with stateChunk(), so that a mistake in that helper
    // cannot agree with the same mistake in the plug-in. Loading them and saving again must change
    // nothing.
    const Bytes expected = {
        0x5f, 0x5f, 0x64, 0x70, 0x66, 0x5f, 0x73, 0x74, 0x61, 0x74, 0x65, 0x5f, 0x62, 0x65, 0x67, 0x69,
        0x6e, 0x5f, 0x5f, 0x00, 0x64, 0x65, 0x76, 0x69, 0x63, 0x65, 0x00, 0x00, 0x5f, 0x5f, 0x64, 0x70,
        0x66, 0x5f, 0x73, 0x74, 0x61, 0x74, 0x65, 0x5f, 0x65, 0x6e, 0x64, 0x5f, 0x5f, 0x00, 0xfe, 0x00,
    };
    EXPECT_EQ(save(), expected);
    EXPECT_TRUE(load(expected));
    EXPECT_EQ(save(), expected);
}

TEST_P(StateEachFormat, AValueSitsAtOffset27AndLengthensTheChunk)
{
    ASSERT_TRUE(load(stateChunk("abc")));
    const Bytes chunk = save();
    ASSERT_EQ(chunk.size(), 51u);
    EXPECT_EQ(std::string(chunk.begin() + 27, chunk.begin() + 30), "abc");
    EXPECT_EQ(chunk, stateChunk("abc"));
}

TEST_P(StateEachFormat, LongValuesAndOneByteStreamsGiveTheSameResult)
{
    const std::string longValue(1200, 'x');
    ASSERT_TRUE(load(stateChunk(longValue)));
    EXPECT_GE(plugin->lastLoadReads(), 3) << "a 1248-byte chunk comes in pieces of at most 511 bytes";
    EXPECT_EQ(selection(), longValue);

    // With one byte per read every token, marker and key included, is cut at each byte; with one
    // byte per write the saver must go on until its 56 bytes are out.
    ASSERT_TRUE(load(stateChunk("one-byte"), 1));
    EXPECT_EQ(selection(), "one-byte");
    EXPECT_EQ(save(1), stateChunk("one-byte"));
}

INSTANTIATE_TEST_SUITE_P(Formats, StateEachFormat, ::testing::ValuesIn(formatsUnderTest()), formatName);

TEST_F(StateChunk, OneByteWritesAreOneCallEach)
{
    ASSERT_EQ(load(stateChunk("one-byte")), kResultOk);
    auto out = lx4host::MemoryStream::create();
    out->setMaxBytesPerWrite(1);
    ASSERT_EQ(plugin->component()->getState(out.get()), kResultOk);
    EXPECT_EQ(out->bytes(), stateChunk("one-byte"));
    // 8 + 48 = 56 calls: a write that took one byte is followed by one for the rest, with no extra
    // call at the end.
    EXPECT_EQ(out->writeCallCount(), static_cast<int>(stateChunk("one-byte").size()));
}

TEST_F(StateChunk, StreamFailuresEndTheOperationWithTheirResult)
{
    ASSERT_EQ(load(stateChunk("kept")), kResultOk);

    auto failingWrite = lx4host::MemoryStream::create();
    // The chunk for "kept" has 52 bytes, six writes at ten each, so a failure after two writes
    // falls in the middle of the chunk, and its code must come back as it is.
    failingWrite->setMaxBytesPerWrite(10);
    failingWrite->failWritesAfter(2, kOutOfMemory);
    EXPECT_EQ(plugin->component()->getState(failingWrite.get()), kOutOfMemory);

    auto refusingWrite = lx4host::MemoryStream::create();
    // A stream that takes no bytes would keep a loop that waits for the rest going forever;
    // getState has to give up with kInternalError.
    refusingWrite->writeNothingAfter(0);
    EXPECT_EQ(plugin->component()->getState(refusingWrite.get()), kInternalError);

    auto failingRead = lx4host::MemoryStream::create(stateChunk("never"));
    // Five bytes end inside the begin marker, so no pair is complete when the read fails, and the
    // selection stays as it was.
    failingRead->setMaxBytesPerRead(5);
    failingRead->failReadsAfter(1, kInvalidArgument);
    EXPECT_EQ(plugin->component()->setState(failingRead.get()), kInvalidArgument);
    EXPECT_EQ(selection(), "kept");
}

// The outcome and the selection are stated separately because a refusal does not undo what was
// read before it: StopsAfterTheValue is refused and still leaves "cut".
struct ReaderCase {
    const char* name;
    Bytes chunk;
    bool taken; // answered with the format's acceptance, or its refusal
    const char* selectionAfter; // the selection before is "before"
};

// Shown in test listings instead of the case's raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

class StateReader : public ::testing::TestWithParam<std::tuple<FormatUnderTest, ReaderCase>> {};

TEST_P(StateReader, Outcome)
{
    const FormatUnderTest& format = std::get<0>(GetParam());
    const ReaderCase& c = std::get<1>(GetParam());
    const auto plugin = format.open();
    ASSERT_EQ(plugin->load(stateChunk("before")), format.accepted);
    const std::vector<std::string> lines =
        diagnosticsOf([&] { EXPECT_EQ(plugin->load(c.chunk), c.taken ? format.accepted : format.refused); });
    const Bytes saved = plugin->save();
    ASSERT_GE(saved.size(), 48u);
    EXPECT_EQ(std::string(saved.begin() + 27, saved.end() - 21), c.selectionAfter);
    EXPECT_LE(lines.size(), 1u) << "a read writes at most one diagnostic line";
    if (!c.taken) {
        EXPECT_EQ(lines.size(), 1u) << "a refused chunk is reported";
    }
}

const Bytes kBegin = tokens({"__dpf_state_begin__"});
const Bytes kStateEnd = tokens({"__dpf_state_end__"});

// A pair takes effect once the zero behind its value is read: with it "cut" is selected even
// though the chunk is refused, without it "before" stays. Of several device pairs the last wins;
// empty and undeclared keys are passed over. A marker counts only where a key may stand, so its
// text as a value is plain text. The program pair is accepted before the sections but not inside
// or after one, and a state section may follow another but not a parameter section. Nothing behind
// kEnd reaches the selection.
INSTANTIATE_TEST_SUITE_P(
    Chunks, StateReader,
    ::testing::Combine(::testing::ValuesIn(formatsUnderTest()), ::testing::Values(
        ReaderCase{"EndMarker", stateChunk("new"), true, "new"},
        ReaderCase{"EmptyValue", stateChunk(""), true, ""},
        ReaderCase{"StopsAfterTheValue", kBegin + tokens({"device", "cut"}), false, "cut"},
        ReaderCase{"StopsInsideTheValue", kBegin + tokens({"device"}) + Bytes{'c', 'u'}, false, "before"},
        ReaderCase{"EmptyStream", Bytes{}, false, "before"},
        ReaderCase{"EndBeforeBegin", kStateEnd + kBegin + tokens({"device", "x", "__dpf_state_end__"}) + kEnd, false, "before"},
        ReaderCase{"DeviceTwice", kBegin + tokens({"device", "first", "device", "second"}) + kStateEnd + kEnd, true, "second"},
        ReaderCase{"UndeclaredKeyBeside", kBegin + tokens({"colour", "blue", "device", "dev"}) + kStateEnd + kEnd, true, "dev"},
        ReaderCase{"EmptyKeySkipped", kBegin + tokens({"", "v", "device", "dev"}) + kStateEnd + kEnd, true, "dev"},
        ReaderCase{"PairOutsideSections", tokens({"device", "outside"}) + kEnd, true, "before"},
        ReaderCase{"ParameterSectionIgnored",
                   kBegin + tokens({"device", "dev"}) + kStateEnd
                       + tokens({"__dpf_parameters_begin__", "gain", "0.5", "device", "p", "__dpf_parameters_end__"}) + kEnd,
                   true, "dev"},
        ReaderCase{"ProgramAtTheStart", tokens({"__dpf_program__", "3"}) + stateChunk("dev"), true, "dev"},
        ReaderCase{"ProgramAfterASection",
                   kBegin + tokens({"device", "dev"}) + kStateEnd + tokens({"__dpf_program__", "3"}) + kEnd,
                   false, "dev"},
        ReaderCase{"ProgramInsideStates", kBegin + tokens({"__dpf_program__", "1"}) + kStateEnd + kEnd, false, "before"},
        ReaderCase{"StateSectionTwice",
                   kBegin + tokens({"device", "one"}) + kStateEnd + kBegin + tokens({"device", "two"}) + kStateEnd + kEnd,
                   true, "two"},
        ReaderCase{"BeginInsideStates", kBegin + kBegin + kEnd, false, "before"},
        ReaderCase{"StatesAfterParameters",
                   tokens({"__dpf_parameters_begin__", "__dpf_parameters_end__"}) + stateChunk("x"), false, "before"},
        ReaderCase{"MarkerTextAsValue", kBegin + tokens({"device", "__dpf_state_end__"}) + kStateEnd + kEnd, true,
                   "__dpf_state_end__"},
        ReaderCase{"BytesAfterTheEndAreIgnored", stateChunk("dev") + tokens({"garbage"}), true, "dev"})),
    [](const ::testing::TestParamInfo<std::tuple<FormatUnderTest, ReaderCase>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Pairs with an empty key, as a damaged project may hold by the thousand.
Bytes emptyKeyPairs(int count)
{
    Bytes bytes;
    for (int i = 0; i < count; ++i)
        bytes = bytes + tokens({"", "v"});
    return bytes;
}

// Each chunk must hold kRepeats empty keys in total, since the test looks for that number in the
// line whatever the case.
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

// Even, so that the cases that put half the pairs in one place and half in another still add up to
// it.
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
    // The leading space keeps a longer number that merely ends in 1000 from matching.
    EXPECT_NE(lines[0].find(" " + std::to_string(kRepeats) + " pair(s) with an empty key"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
}

// The pairs are put on both sides of the device, in two sections and in one-byte reads, so a count
// that started anew at one of these would show less than 1000 or give more than one line. In the
// last two cases the reason for the refusal and the count must share one line.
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
    // Ten reads of 100 bytes give 1000. Less the 20 of the begin marker, 980 remain, which is 326
    // whole pairs and 2 bytes of the next, which is not counted. The device pair stands behind
    // 3000 bytes of pairs and is never reached, so "before" stays.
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
    // Without a fault there is no line at all, so a line in the tests above comes from the fault
    // in the chunk and not from reading as such.
    EXPECT_TRUE(diagnosticsOf([&] { EXPECT_EQ(load(stateChunk("dev")), kResultOk); }).empty());
}

} // namespace
