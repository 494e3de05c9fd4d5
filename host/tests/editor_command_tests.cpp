// "lx4-host editor": its timed clicks and the rest of its arguments, and what
// it does without a display. Running it on a display is an end-to-end test
// (tests/e2e).
#include "editor_command.hpp"

#include "commands.hpp"
#include "lx4host/errors.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace lx4host::cli {
namespace {

// Takes any call, so parsing, reading the settings and checking clicks against the editor's size
// can share it. Another kind of exception is not caught here and fails the test by itself.
std::string usageErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const UsageError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no usage error";
    return {};
}

// Goes through the real definition and the real parser, so a UsageError may come from either step,
// parsing or reading the settings.
EditorSettings settingsOf(const std::vector<std::string>& arguments)
{
    return readEditorSettings(parseArguments(editorCommandDefinition(), arguments));
}

// Sets an environment variable (or removes it) while it lives.
class ScopedVariable {
public:
    // A null value removes the variable, while "" sets it to empty; the display test needs both
    // cases. The name is kept as a pointer, so it must outlive the object, as a string literal
    // does.
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer that getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set before, which the destructor tells apart from one set to
    // an empty string.
    std::optional<std::string> old_;
};

TEST(EditorClick, ReadsAPointAndATime)
{
    const TimedClick click = parseClick("250,100@1.5");
    EXPECT_EQ(click.x, 250);
    EXPECT_EQ(click.y, 100);
    EXPECT_DOUBLE_EQ(click.seconds, 1.5);

    const TimedClick origin = parseClick("0,0@0");
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
    EXPECT_DOUBLE_EQ(origin.seconds, 0.0);
    // The time may have an exponent: 2e-1 is 0.2 s.
    EXPECT_DOUBLE_EQ(parseClick("7,8@2e-1").seconds, 0.2);
}

TEST(EditorClick, RefusesEverythingElseAndSaysWhatItWants)
{
    // Covers missing parts, signs, fractions and spaces in the coordinates, extra or swapped
    // separators, times that are negative, not finite or followed by a unit, and a coordinate that
    // is too large.
    for (const char* bad : {"", "250,100", "250@1", "@1", ",@1", "250,@1", ",100@1", "250,100@", "a,100@1",
                            "250,b@1", "-1,100@1", "250,-1@1", "+1,100@1", "1.5,100@1", " 250,100@1", "250 ,100@1",
                            "250,100@1@2", "250,100,3@1", "250@100,1", "250,100@-0.5", "250,100@nan", "250,100@inf",
                            "250,100@1s", "9999999,1@1"}) {
        SCOPED_TRACE(std::string("'") + bad + "'");
        const std::string message = usageErrorOf([&] { parseClick(bad); });
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(message.rfind("--click needs X,Y@T (", 0), 0u) << message;
        EXPECT_NE(message.find(std::string("not '") + bad + "'"), std::string::npos) << message;
    }
    EXPECT_NE(usageErrorOf([] { parseClick("1,2@-1"); }).find("from 0"), std::string::npos);
    EXPECT_NE(usageErrorOf([] { parseClick("x,2@1"); }).find("whole numbers"), std::string::npos);
}

TEST(EditorSettings, KeepsEveryClickInOrderWithTheOtherOptions)
{
    // The click at 3 s is given before the one at 0.5 s, and the checks below expect that order:
    // settings keep the command line's order and do not sort by time. Both ways of writing an
    // option's value are mixed on purpose of order as well.
    const EditorSettings settings = settingsOf({"My.vst3", "--seconds", "4", "--click", "250,100@3", "--png", "e.png",
                                                "--click=10,20@0.5", "--state-in", "in.chunk", "--state-out", "out.chunk"});
    EXPECT_EQ(settings.bundle, "My.vst3");
    EXPECT_DOUBLE_EQ(settings.seconds, 4.0);
    ASSERT_EQ(settings.clicks.size(), 2u);
    EXPECT_EQ(settings.clicks[0].x, 250);
    EXPECT_DOUBLE_EQ(settings.clicks[0].seconds, 3.0);
    EXPECT_EQ(settings.clicks[1].y, 20);
    EXPECT_DOUBLE_EQ(settings.clicks[1].seconds, 0.5);
    EXPECT_EQ(settings.pngPath, "e.png");
    EXPECT_EQ(settings.state.in, "in.chunk");
    EXPECT_EQ(settings.state.out, "out.chunk");
}

TEST(EditorSettings, DefaultsToThreeSecondsWithoutClicks)
{
    const EditorSettings settings = settingsOf({"My.vst3", "--png", "e.png"});
    EXPECT_DOUBLE_EQ(settings.seconds, kEditorDefaultSeconds);
    EXPECT_DOUBLE_EQ(settings.seconds, 3.0);
    EXPECT_TRUE(settings.clicks.empty());
    EXPECT_FALSE(settings.state.in);
    EXPECT_FALSE(settings.state.out);
}

TEST(EditorSettings, EachClickMustComeBeforeTheEnd)
{
    // The end is exclusive: with a run of 4 s, a click at 3.999 is accepted and one at 4 is
    // refused.
    EXPECT_NO_THROW(settingsOf({"b", "--seconds", "4", "--png", "e.png", "--click", "1,1@3.999"}));
    const std::string atTheEnd = usageErrorOf([] { settingsOf({"b", "--seconds", "4", "--png", "e.png", "--click", "1,1@4"}); });
    EXPECT_NE(atTheEnd.find("--click 1,1@4 comes at or after the end of the run (--seconds 4)"), std::string::npos)
        << atTheEnd;
    // Against the default length as well.
    EXPECT_NE(usageErrorOf([] { settingsOf({"b", "--png", "e.png", "--click", "1,1@3"}); }).find("--seconds 3"),
              std::string::npos);
    EXPECT_NO_THROW(settingsOf({"b", "--png", "e.png", "--click", "1,1@2.5"}));
}

TEST(EditorSettings, ChecksTheLengthAndTheFileNames)
{
    // The length must be above 0 and at most 3600 s, so 3600.5 fails here and 3600 passes below.
    for (const char* seconds : {"0", "-1", "3600.5", "abc"}) {
        SCOPED_TRACE(seconds);
        EXPECT_THROW(settingsOf({"b", "--png", "e.png", "--seconds", seconds}), UsageError);
    }
    EXPECT_NO_THROW(settingsOf({"b", "--png", "e.png", "--seconds", "3600"}));
    EXPECT_EQ(usageErrorOf([] { settingsOf({"b", "--png", ""}); }), "--png needs a file name");
    EXPECT_EQ(usageErrorOf([] { settingsOf({"b"}); }), "'editor' needs the option --png FILE");
    EXPECT_THROW(settingsOf({"b", "--png", "e.png", "--state-out", ""}), UsageError);
}

TEST(EditorSettings, ClicksMustFallInsideTheEditor)
{
    // Coordinates count from 0, so 499 and 151 are the last ones inside a 500x152 editor.
    const std::vector<TimedClick> inside = {{0, 0, 0}, {499, 151, 1}};
    EXPECT_NO_THROW(checkClicksInside(inside, 500, 152));
    // The first click is inside, so the message has to name the second one, with its time.
    const std::string message = usageErrorOf([] { checkClicksInside({{10, 10, 0}, {500, 100, 1.5}}, 500, 152); });
    EXPECT_EQ(message, "--click 500,100@1.5 is outside the editor, which is 500x152 (X below 500, Y below 152)");
    EXPECT_THROW(checkClicksInside({{250, 152, 1}}, 500, 152), UsageError);
}

TEST(EditorUsage, ShowsTheOptionsInTheirOrder)
{
    EXPECT_EQ(usageLine("lx4-host", editorCommandDefinition()),
              "lx4-host editor BUNDLE [--state-in FILE] [--seconds S] [--click X,Y@T ...] --png FILE "
              "[--state-out FILE]");
}

// What the command says without a display: a failure (exit status 1), named,
// before any plug-in is loaded (the bundle does not even exist here).
TEST(EditorCommand, FailsClearlyWithoutADisplay)
{
    testing::ScratchFolder folder;
    const ParsedArguments arguments =
        parseArguments(editorCommandDefinition(), {"/nonexistent/Missing.vst3", "--png", folder.file("e.png")});
    std::ostringstream out, err;
    // Only a plain Error is the expected outcome. A UsageError means the arguments were blamed for
    // a missing display, and is recorded as a failure.
    const auto messageOf = [&]() -> std::string {
        try {
            runEditorCommand(arguments, out, err);
        } catch (const UsageError& error) {
            ADD_FAILURE() << "a usage error: " << error.what();
        } catch (const Error& error) {
            return error.what();
        }
        ADD_FAILURE() << "no error";
        return {};
    };
    {
        // Each case has its own block, so DISPLAY is restored before the next case changes it.
        ScopedVariable noDisplay("DISPLAY", nullptr);
        const std::string message = messageOf();
        EXPECT_EQ(message.rfind("no X display: DISPLAY is not set", 0), 0u) << message;
    }
    {
        ScopedVariable emptyDisplay("DISPLAY", "");
        EXPECT_EQ(messageOf().rfind("no X display", 0), 0u);
    }
    {
        // The name is well formed, but no server is expected under that number, so the failure
        // comes from opening the display and not from the variable.
        ScopedVariable nowhere("DISPLAY", ":4242.0");
        EXPECT_EQ(messageOf(), "cannot open the X display ':4242.0'");
    }
    // Nothing may reach the normal output in any of the three failed runs.
    EXPECT_EQ(out.str(), "");
}

TEST(EditorCommand, RefusesAPictureItCouldNotWriteBeforeOpeningAnything)
{
    // Display, bundle and picture folder are all unusable here, so the message shows which is
    // checked first: the picture's path.
    ScopedVariable noDisplay("DISPLAY", nullptr);
    const ParsedArguments arguments =
        parseArguments(editorCommandDefinition(), {"/nonexistent/Missing.vst3", "--png", "/nonexistent/e.png"});
    std::ostringstream out, err;
    try {
        runEditorCommand(arguments, out, err);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot write the PNG file '/nonexistent/e.png': the folder '/nonexistent' does not exist or is "
                  "not writable");
    }
}

} // namespace
} // namespace lx4host::cli
