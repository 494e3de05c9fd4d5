// The editor's logic: the bar label, device cycling on a press, the band
// that reacts, and the 300 ms poll of the engine's view.
#include "UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace lx4test {
namespace {

// --- Bar label -------------------------------------------------------------

struct LabelCase {
    const char* name;
    View snapshot;
    std::string label;
};

// Shown in test listings instead of the cases' raw bytes.
void PrintTo(const LabelCase& c, std::ostream* out) { *out << c.name; }

// The label is read straight from the editor after its snapshot has been replaced; no poll and no
// drawing take part.
class EditorBarLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(EditorBarLabel, FollowsTheSnapshot)
{
    // No instance is attached, so the snapshot set next is the only source of data.
    EditorRig rig(false);
    EditorTestAccess::snapshot(rig.editor()) = GetParam().snapshot;
    EXPECT_EQ(EditorTestAccess::label(rig.editor()), GetParam().label);
}

// Numbers start at 1, so "id-2" is also the second entry and its name ends in "#2". The expected
// positions below rely on this.
std::vector<Source> numbered(int count)
{
    std::vector<Source> sources;
    for (int i = 1; i <= count; ++i)
        sources.push_back({"id-" + std::to_string(i), "Tarnik Tendra LX-4 #" + std::to_string(i)});
    return sources;
}

// A label needs a selected id that is equal to a listed one; a different case or a mere prefix
// such as "id-" does not count. Among equal ids the last decides: with "same" in places 1 and 3
// the label says "3 / 3".
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorBarLabel,
    ::testing::Values(
        LabelCase{"NoSources", makeView({}, ""), "Select LX-4"},
        LabelCase{"NoSourcesButASelection", makeView({}, "id-1"), "Select LX-4"},
        LabelCase{"OneSourceSelected", makeView({{"hw:1", "Tarnik Tendra LX-4 (USB)"}}, "hw:1"),
                  "1 / 1   Tarnik Tendra LX-4 (USB)"},
        LabelCase{"SecondOfTwo", makeView(numbered(2), "id-2"), "2 / 2   Tarnik Tendra LX-4 #2"},
        LabelCase{"SecondOfThree", makeView(numbered(3), "id-2"), "2 / 3   Tarnik Tendra LX-4 #2"},
        LabelCase{"TenthOfTen", makeView(numbered(10), "id-10"), "10 / 10   Tarnik Tendra LX-4 #10"},
        LabelCase{"NothingSelected", makeView(numbered(3), ""), "Select LX-4"},
        LabelCase{"SelectionNotListed", makeView(numbered(3), "unplugged"), "Select LX-4"},
        LabelCase{"ComparisonIsCaseSensitive", makeView(numbered(2), "ID-1"), "Select LX-4"},
        LabelCase{"ComparisonIsWholeId", makeView(numbered(2), "id-"), "Select LX-4"},
        LabelCase{"LastMatchWins",
                  makeView({{"same", "LX-4 first"}, {"other", "LX-4 second"}, {"same", "LX-4 third"}}, "same"),
                  "3 / 3   LX-4 third"}),
    [](const ::testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

// --- Device cycling ------------------------------------------------------------

struct CycleCase {
    const char* name;
    View view;
    // What the press must return: true when the editor used it.
    bool consumed;
    std::vector<std::string> sentIds; // empty or one id
};

void PrintTo(const CycleCase& c, std::ostream* out) { *out << c.name; }

class EditorDeviceCycling : public ::testing::TestWithParam<CycleCase> {};

// Polls a view into the editor, presses once inside the bar and compares the pairs that were sent
// with the expected id.
TEST_P(EditorDeviceCycling, PressSendsTheNextDevice)
{
    const CycleCase& c = GetParam();
    EditorRig rig;
    rig.setEngineView(c.view);
    rig.tick(); // the first idle call polls at once

    EXPECT_EQ(rig.press(250, 100), c.consumed);
    // Keys and values are separated so that the ids compare directly with the expected list.
    std::vector<std::string> keys, ids;
    for (const auto& pair : rig.sent) {
        keys.push_back(pair.first);
        ids.push_back(pair.second);
    }
    EXPECT_EQ(ids, c.sentIds);
    // As many "device" keys as expected ids, so a case that sends nothing also expects no key.
    EXPECT_EQ(keys, std::vector<std::string>(c.sentIds.size(), "device"));
}

// The next device follows the last entry with the selected id and wraps at the end. With "dup" in
// places 1 and 2 the third follows; with "dup" in places 1 and 3 the list wraps to place 1 and
// sends "dup" again. Without a match the first entry is sent, and a single source is sent even
// when already selected. Only an empty list leaves the press unused.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorDeviceCycling,
    ::testing::Values(
        CycleCase{"FirstOfTwoSelected", makeView(numbered(2), "id-1"), true, {"id-2"}},
        CycleCase{"SecondOfThreeSelected", makeView(numbered(3), "id-2"), true, {"id-3"}},
        CycleCase{"LastWrapsToFirst", makeView(numbered(3), "id-3"), true, {"id-1"}},
        CycleCase{"NoneSelected", makeView(numbered(3), ""), true, {"id-1"}},
        CycleCase{"SelectionNotListed", makeView(numbered(2), "gone"), true, {"id-1"}},
        CycleCase{"OneSourceAlreadySelected", makeView(numbered(1), "id-1"), true, {"id-1"}},
        CycleCase{"OneSourceNotSelected", makeView(numbered(1), ""), true, {"id-1"}},
        CycleCase{"EqualIdsAtOneAndTwo",
                  makeView({{"dup", "LX-4 a"}, {"dup", "LX-4 b"}, {"third", "LX-4 c"}}, "dup"), true, {"third"}},
        CycleCase{"EqualIdsAtOneAndThree",
                  makeView({{"dup", "LX-4 a"}, {"middle", "LX-4 b"}, {"dup", "LX-4 c"}}, "dup"), true, {"dup"}},
        CycleCase{"NoSources", makeView({}, ""), false, {}},
        CycleCase{"NoSourcesButASelection", makeView({}, "id-1"), false, {}}),
    [](const ::testing::TestParamInfo<CycleCase>& info) { return info.param.name; });

// --- The band that reacts ------------------------------------------------------

struct BandCase {
    const char* name;
    double x, y;
    uint32_t button;
    bool press;
    // Stands for both results of a press: the value returned and whether a pair is sent.
    bool accepted;
};

void PrintTo(const BandCase& c, std::ostream* out) { *out << c.name; }

class EditorPressBand : public ::testing::TestWithParam<BandCase> {};

// With the first of two sources selected, an accepted press can only send "id-2", and a refused
// one must send nothing.
TEST_P(EditorPressBand, OnlyPrimaryPressesInTheBarsRowsCount)
{
    const BandCase& c = GetParam();
    EditorRig rig;
    rig.setEngineView(makeView(numbered(2), "id-1"));
    rig.tick();

    EXPECT_EQ(rig.press(c.x, c.y, c.button, c.press), c.accepted);
    if (c.accepted) {
        // Asserted before the element is read, because sent[0] does not exist when nothing was
        // sent.
        ASSERT_EQ(rig.sent.size(), 1u);
        EXPECT_EQ(rig.sent[0], std::make_pair(std::string("device"), std::string("id-2")));
    } else {
        EXPECT_TRUE(rig.sent.empty());
    }
}

// Both edges belong to the band: 78.0 and 130.0 count, 77.9 and 130.1 do not. The horizontal
// position has no influence, so even x -40 is accepted. Only button 1 counts, and only when it
// goes down.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorPressBand,
    ::testing::Values(BandCase{"Middle", 250, 100, 1, true, true},
                      BandCase{"TopEdge", 250, 78.0, 1, true, true},
                      BandCase{"BottomEdge", 250, 130.0, 1, true, true},
                      BandCase{"JustAbove", 250, 77.9, 1, true, false},
                      BandCase{"JustBelow", 250, 130.1, 1, true, false},
                      BandCase{"Title", 250, 30, 1, true, false},
                      BandCase{"LeftOfTheBar", 5, 100, 1, true, true},
                      BandCase{"RightOfTheBar", 495, 100, 1, true, true},
                      BandCase{"FarOutsideHorizontally", -40, 100, 1, true, true},
                      BandCase{"Release", 250, 100, 1, false, false},
                      BandCase{"RightButton", 250, 100, 2, true, false},
                      BandCase{"MiddleButton", 250, 100, 3, true, false},
                      BandCase{"OtherButton", 250, 100, 4, true, false}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return info.param.name; });

TEST(EditorDeviceCycling, PressesBetweenTwoPollsSendTheSameDevice)
{
    EditorRig rig;
    rig.forwardToInstance = true; // as the framework passes the pair on
    rig.setEngineView(makeView(numbered(3), "id-1"));
    rig.tick();

    // Both presses start from the polled copy, which still selects "id-1", so each of them asks
    // for "id-2".
    EXPECT_TRUE(rig.press(250, 100));
    EXPECT_TRUE(rig.press(250, 100));
    ASSERT_EQ(rig.sent.size(), 2u);
    EXPECT_EQ(rig.sent[0].second, "id-2");
    EXPECT_EQ(rig.sent[1].second, "id-2");
    // The engine has followed already, while the editor has not heard of it.
    EXPECT_EQ(rig.engineView().selectedId, "id-2");
    // The editor's copy stays as polled until the next poll.
    EXPECT_EQ(EditorTestAccess::snapshot(rig.editor()).selectedId, "id-1");
    EXPECT_EQ(EditorTestAccess::label(rig.editor()), "1 / 3   Tarnik Tendra LX-4 #1");

    // Only this poll brings the new selection into the copy, and the next press moves on from
    // there.
    rig.pollNow();
    EXPECT_EQ(EditorTestAccess::label(rig.editor()), "2 / 3   Tarnik Tendra LX-4 #2");
    EXPECT_TRUE(rig.press(250, 100));
    ASSERT_EQ(rig.sent.size(), 3u);
    EXPECT_EQ(rig.sent[2].second, "id-3");
}

TEST(EditorDeviceCycling, WithoutAnInstanceAPressDoesNothing)
{
    // With no instance there is no view to poll, so the list stays empty and a press finds nothing
    // to choose.
    EditorRig rig(false);
    rig.tick();
    EXPECT_FALSE(rig.press(250, 100));
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(EditorTestAccess::label(rig.editor()), "Select LX-4");
}

// --- Polling ---------------------------------------------------------------------

struct RhythmCase {
    const char* name;
    int64_t start;       // ns on the steady clock at the first tick
    int64_t tickPeriod;  // ns between idle calls
    int ticks;
    std::vector<int> polls; // the ticks that poll
};

void PrintTo(const RhythmCase& c, std::ostream* out) { *out << c.name; }

// The flag says whether an instance is attached; the rhythm must be the same either way.
class EditorPollRhythm : public ::testing::TestWithParam<std::tuple<RhythmCase, bool>> {};

TEST_P(EditorPollRhythm, PollsAtTheFirstTickAtLeast300MsAfterThePreviousPoll)
{
    const RhythmCase& c = std::get<0>(GetParam());
    const bool withInstance = std::get<1>(GetParam());
    EditorRig rig(withInstance);
    std::vector<int> repainted;
    for (int i = 0; i < c.ticks; ++i) {
        // The clock is set by hand, so the result does not depend on how fast the test runs.
        rig.now = c.start + i * c.tickPeriod;
        rig.tick();
        // A repaint request is the visible sign of a poll. Taking it also clears it, so each tick
        // is judged by itself.
        if (rig.ui->takeRepaintRequest())
            repainted.push_back(i);
    }
    EXPECT_EQ(repainted, c.polls);
}

// Ticks of 100 ms meet the deadline exactly at tick 3, and that counts. With 299 ms, tick 1 is 1
// ms early and tick 2 polls at 598; the next deadline is then 898, so tick 3 at 897 is early too
// and tick 4 polls. StartNearZero shows that the first poll is due even when the clock has barely
// begun.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorPollRhythm,
    ::testing::Combine(
        ::testing::Values(
            // 0, 304, 608, 912, 1216, 1520 ms: from each poll, not from each deadline.
            RhythmCase{"Timer16Ms", 5000 * kMillisecond, 16 * kMillisecond, 100, {0, 19, 38, 57, 76, 95}},
            RhythmCase{"StartNearZero", 1, 16 * kMillisecond, 40, {0, 19, 38}},
            RhythmCase{"ExactlyOnTheDeadline", 777, 100 * kMillisecond, 10, {0, 3, 6, 9}},
            RhythmCase{"JustBeforeTheDeadline", 1000, 299 * kMillisecond, 5, {0, 2, 4}},
            RhythmCase{"SlowTimer", 42, 301 * kMillisecond, 3, {0, 1, 2}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<RhythmCase, bool>>& info) {
        // Each rhythm occurs twice in the combination, so the name needs the flag to stay unique.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "WithInstance" : "NoInstance");
    });

TEST(EditorPolling, StartsEmptyWithTheFirstPollDueAtOnce)
{
    EditorRig rig;
    const View& snapshot = EditorTestAccess::snapshot(rig.editor());
    EXPECT_TRUE(snapshot.sources.empty());
    EXPECT_TRUE(snapshot.selectedId.empty());
    EXPECT_TRUE(snapshot.status.empty());
    // Zero lies before any time the test clock gives, which makes the first tick poll.
    EXPECT_EQ(EditorTestAccess::nextPoll(rig.editor()), 0);

    rig.tick();
    // The deadline counts from the time of the tick that polled.
    EXPECT_EQ(EditorTestAccess::nextPoll(rig.editor()), rig.now + 300 * kMillisecond);
}

TEST(EditorPolling, CopiesTheWholeViewOnlyWhenAPollIsDue)
{
    EditorRig rig;
    const View first = makeView(numbered(2), "id-1", "Capturing from Tarnik Tendra LX-4 #1");
    const View second = makeView(numbered(3), "id-3", "Waiting for LX-4");
    rig.setEngineView(first);
    rig.tick();
    // A reference to the editor's own copy, so the checks further down see what later polls put
    // there.
    const View& snapshot = EditorTestAccess::snapshot(rig.editor());
    EXPECT_EQ(snapshot.status, first.status);
    EXPECT_EQ(snapshot.selectedId, "id-1");
    EXPECT_EQ(snapshot.sources.size(), 2u);

    rig.setEngineView(second);
    // Eighteen ticks make 288 ms, still short of 300; the nineteenth, after the loop, reaches 304.
    for (int i = 1; i < 19; ++i) {
        rig.now += 16 * kMillisecond;
        rig.tick();
        ASSERT_EQ(snapshot.status, first.status) << "tick " << i;
    }
    rig.now += 16 * kMillisecond;
    rig.tick();
    EXPECT_EQ(snapshot.status, second.status);
    EXPECT_EQ(snapshot.selectedId, "id-3");
    ASSERT_EQ(snapshot.sources.size(), 3u);
    EXPECT_EQ(snapshot.sources[2].name, "Tarnik Tendra LX-4 #3");
}

TEST(EditorPolling, WithoutAnInstanceTheSnapshotStaysAndRepaintsGoOn)
{
    EditorRig rig(false);
    const View kept = makeView(numbered(2), "id-2", "Waiting for LX-4");
    // Put in directly, since no poll can fill the snapshot without an instance.
    EditorTestAccess::snapshot(rig.editor()) = kept;
    for (int poll = 0; poll < 3; ++poll) {
        rig.pollNow();
        // Taking the request clears it, so each round proves a new one.
        EXPECT_TRUE(rig.ui->takeRepaintRequest()) << "poll " << poll;
        const View& snapshot = EditorTestAccess::snapshot(rig.editor());
        EXPECT_EQ(snapshot.status, kept.status);
        EXPECT_EQ(snapshot.selectedId, kept.selectedId);
        EXPECT_EQ(snapshot.sources.size(), 2u);
    }
}

TEST(EditorPolling, EachOpeningStartsAfresh)
{
    // One instance serves both openings, as when a user closes the window and opens it again.
    auto instance = DISTRHO::makeInstance(false, true);
    for (int opening = 0; opening < 2; ++opening) {
        UIOptions options;
        options.instance = instance->getPluginInstancePointer();
        options.scaleFactor = 1.0;
        UIExporter ui(options);
        // The cast throws if the exporter has created some other kind of UI.
        Editor& editor = dynamic_cast<Editor&>(ui.getUI());
        EXPECT_EQ(EditorTestAccess::nextPoll(editor), 0) << opening;
        EXPECT_TRUE(EditorTestAccess::snapshot(editor).status.empty()) << opening;
        // Leaves a trace in this editor that the second opening must not find.
        EditorTestAccess::snapshot(editor).status = "left over";
    }
}

} // namespace
} // namespace lx4test
