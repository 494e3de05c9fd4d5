// lx4-host as a user runs it: arguments, output, exit codes.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable; runHost copies the child's environment
// from it.
extern char** environ;

namespace lx4host {
namespace {

using testing::kFakeBundle;
using testing::kHostExecutable;
using testing::readFileBytes;
using testing::readFileText;
using testing::ScratchFolder;

// What a finished lx4-host leaves behind. The exit code stays -1 if the process could not be
// started.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;

    bool hasLine(const std::string& line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }

    // The value of a "key: value" line of the report, or "(missing)".
    std::string item(const std::string& key) const
    {
        // The key must stand at the start of a line and be followed by ": ", so "run.block" does
        // not match "run.blocks: 10". The first match wins, and the 2 skips the colon and the
        // space.
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(key + ": ", 0) == 0)
                return line.substr(key.size() + 2);
        return "(missing)";
    }
};

// Runs lx4-host with the given arguments; `fakeSwitches` goes to the fake
// module; `environment` ("NAME=value") is added to (or replaces) this
// process's.
Outcome runHost(const std::vector<std::string>& arguments, const std::string& fakeSwitches = "",
                const std::vector<std::string>& environment = {})
{
    ScratchFolder folder;
    // The output goes to files, not pipes: a child that writes a lot cannot get stuck on a full
    // pipe while this process waits for it to end.
    const std::string outPath = folder.file("stdout");
    const std::string errPath = folder.file("stderr");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A read from standard input ends at once instead of waiting for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // By convention the first argument is the program itself.
    std::vector<std::string> argumentStrings = {kHostExecutable};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    // These pointers lead into argumentStrings, which must neither change nor go away before the
    // spawn.
    std::vector<char*> argv;
    for (std::string& argument : argumentStrings)
        argv.push_back(argument.data());
    // posix_spawn finds the end of the list by this null.
    argv.push_back(nullptr);

    // Tells whether an inherited variable must be left out. LX4_FAKE_PLUGIN always is, so that
    // switches set outside cannot reach a test that asks for none. For the rest the name is
    // compared up to and including '=', so "A=1" replaces "A=0" but leaves "AB=0" alone. Each
    // added entry must therefore contain an '='.
    const auto replaced = [&](const std::string& variable) {
        if (variable.rfind("LX4_FAKE_PLUGIN=", 0) == 0)
            return true;
        for (const std::string& added : environment)
            if (variable.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0)
                return true;
        return false;
    };
    std::vector<std::string> environmentStrings;
    // The inherited variables are filtered rather than just followed by the new ones, as two
    // entries of one name would leave it open which the child sees.
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!replaced(*variable))
            environmentStrings.emplace_back(*variable);
    if (!fakeSwitches.empty())
        environmentStrings.push_back("LX4_FAKE_PLUGIN=" + fakeSwitches);
    environmentStrings.insert(environmentStrings.end(), environment.begin(), environment.end());
    // Taken only after the last string is added: growing the vector moves the strings and would
    // leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& variable : environmentStrings)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    Outcome outcome;
    pid_t child = 0;
    // The result is an error number, 0 for success. The path is used as it stands, without a
    // search through PATH.
    const int spawned = posix_spawn(&child, kHostExecutable.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // Marks the test as failed but goes on; the caller gets the untouched outcome with exit
        // code -1.
        ADD_FAILURE() << "cannot start " << kHostExecutable;
        return outcome;
    }
    int status = 0;
    // The output files are complete only once the child has ended, so they are read after this.
    waitpid(child, &status, 0);
    // A child killed by a signal gets 128 plus the signal's number, as in a shell: an abort,
    // signal 6, gives 134. A crash thus cannot pass for one of the exit codes 0, 1 and 2 that the
    // tests expect.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = readFileText(outPath);
    outcome.err = readFileText(errPath);
    return outcome;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// --- Help and usage

TEST(LxHostCli, WithoutArgumentsShowsUsageAndExitsTwo)
{
    const Outcome outcome = runHost({});
    EXPECT_EQ(outcome.exitCode, 2);
    // Usage shown because of a mistake goes to standard error and leaves standard output empty;
    // help that was asked for, as in the next test, goes to standard output.
    EXPECT_TRUE(contains(outcome.err, "Usage: lx4-host COMMAND")) << outcome.err;
    EXPECT_TRUE(outcome.out.empty());
}

TEST(LxHostCli, HelpListsTheCommandsOnStandardOutput)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"help"}, std::vector<std::string>{"-h"}}) {
        const Outcome outcome = runHost(arguments);
        EXPECT_EQ(outcome.exitCode, 0) << arguments[0];
        // The line break and the indent tie the match to the command's entry in the list, as the
        // bare word could also occur in running text.
        EXPECT_TRUE(contains(outcome.out, "\n  info ")) << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "\n  run ")) << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "\n  devices ")) << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "2 usage error")) << outcome.out;
    }
}

TEST(LxHostCli, HelpForOneCommandShowsItsUsage)
{
    // Both ways of asking must show the same usage line.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"help", "run"}, std::vector<std::string>{"run", "--help"}}) {
        const Outcome outcome = runHost(arguments);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(contains(outcome.out,
                             "Usage: lx4-host run BUNDLE --rate R --block N --seconds S [--wav FILE] [--settle T]"))
            << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "frequency_hz")) << outcome.out;
    }
}

TEST(LxHostCli, UnknownCommandsAndHelpTopicsAreUsageErrors)
{
    Outcome outcome = runHost({"play", "x.vst3"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(contains(outcome.err, "lx4-host: error: unknown command 'play'")) << outcome.err;
    // An unknown topic counts as a usage error just like an unknown command, although help itself
    // was asked for.
    outcome = runHost({"help", "play"});
    EXPECT_EQ(outcome.exitCode, 2);
    // An option in the first place is not taken for a command's name; the message says what is
    // missing.
    outcome = runHost({"--rate", "48000"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(contains(outcome.err, "a command must come first")) << outcome.err;
}

TEST(LxHostCli, RunValidatesItsArgumentsBeforeLoadingAnything)
{
    // Many values lie just outside a limit: 0 and 65537 for the block, 3601 for the seconds, 10001
    // either way for the clock. A settling time equal to the length is refused, as nothing would
    // be left to measure. The fractional rate is refused together with --wav, whose header stores
    // a whole number, and 1000000 * 3600 frames of 8 bytes are 28.8 GB, more than its 32-bit size
    // fields can hold.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--block", "64", "--seconds", "1"}, "needs the option --rate R"},
        {{"--rate", "48000", "--block", "64"}, "needs the option --seconds S"},
        {{"--rate", "0", "--block", "64", "--seconds", "1"}, "--rate must be"},
        {{"--rate", "-48000", "--block", "64", "--seconds", "1"}, "--rate must be"},
        {{"--rate", "nan", "--block", "64", "--seconds", "1"}, "--rate expects a number"},
        {{"--rate", "inf", "--block", "64", "--seconds", "1"}, "--rate expects a number"},
        {{"--rate", "48000", "--block", "0", "--seconds", "1"}, "--block must be"},
        {{"--rate", "48000", "--block", "65537", "--seconds", "1"}, "--block must be"},
        {{"--rate", "48000", "--block", "6.5", "--seconds", "1"}, "--block expects a whole number"},
        {{"--rate", "48000", "--block", "64", "--seconds", "0"}, "--seconds must be"},
        {{"--rate", "48000", "--block", "64", "--seconds", "3601"}, "--seconds must be"},
        {{"--rate", "44100.5", "--block", "64", "--seconds", "1", "--wav", "x.wav"}, "whole-number --rate"},
        {{"--rate", "1000000", "--block", "64", "--seconds", "3600", "--wav", "x.wav"}, "--wav cannot hold"},
        {{"--rate", "48000", "--block", "64", "--seconds", "1", "--settle", "1"}, "--settle must be"},
        {{"--rate", "48000", "--block", "64", "--seconds", "1", "--settle", "-0.1"}, "--settle must be"},
        {{"--rate", "48000", "--block", "64", "--seconds", "1", "--settle", "x"}, "--settle expects a number"},
        {{"--rate", "48000", "--block", "64", "--seconds", "1", "--clock-ppm", "10001"}, "--clock-ppm must be"},
        {{"--rate", "48000", "--block", "64", "--seconds", "1", "--clock-ppm", "-10001"}, "--clock-ppm must be"},
        {{"--rate", "48000", "--block", "64", "--seconds", "1", "--clock-ppm", "nan"}, "--clock-ppm expects a number"},
    };
    for (const auto& [options, message] : cases) {
        // The bundle does not exist. If it were opened before the options are checked, the exit
        // code would be 1 and the message would be about the file.
        std::vector<std::string> arguments = {"run", "/no/such/Plugin.vst3"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Outcome outcome = runHost(arguments);
        EXPECT_EQ(outcome.exitCode, 2) << message;
        EXPECT_TRUE(contains(outcome.err, message)) << "expected '" << message << "' in: " << outcome.err;
        // The hint names the command, so the user is led to the help for `run`, not to the general
        // one.
        EXPECT_TRUE(contains(outcome.err, "Try 'lx4-host help run'.")) << outcome.err;
    }
}

TEST(LxHostCli, AMissingBundleIsAFailureNotAUsageError)
{
    const Outcome outcome = runHost({"info", "/no/such/Plugin.vst3"});
    // 1 stands for work that failed, 2 for a command line that is wrong; this one is well formed.
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(contains(outcome.err, "lx4-host: error: cannot open plug-in '/no/such/Plugin.vst3'")) << outcome.err;
}

// --- devices

TEST(LxHostCli, DevicesFailsClearlyWhenTheAudioServiceCannotBeReached)
{
    ScratchFolder folder;
    // A socket path in the test's own folder, where nothing listens, so the result does not depend
    // on an audio service running on this machine.
    const std::string nowhere = "unix:" + folder.file("no-server-here");
    // Under LeakSanitizer: miniaudio leaves libpulse's context of the failed
    // connection behind (see lsan-libpulse.supp).
    const char* lsan = std::getenv("LSAN_OPTIONS");
    // Options already set are kept and the suppression file is added behind them, because runHost
    // replaces the inherited variable as a whole.
    const std::string lsanOptions = std::string(lsan != nullptr ? lsan : "") + ":suppressions=" + LX4_LSAN_LIBPULSE;
    const Outcome outcome = runHost({"devices"}, "", {"PULSE_SERVER=" + nowhere, "LSAN_OPTIONS=" + lsanOptions});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(contains(outcome.err, "lx4-host: error: cannot reach the audio service (PulseAudio): nothing answers "
                                      "at PULSE_SERVER=" + nowhere))
        << outcome.err;
    // No partial device list may appear before the error.
    EXPECT_EQ(outcome.out, "");
}

TEST(LxHostCli, DevicesTakesNoArguments)
{
    // The argument is refused before the audio service is contacted, so this test needs none.
    const Outcome outcome = runHost({"devices", "extra"});
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_TRUE(contains(outcome.err, "unexpected argument 'extra'")) << outcome.err;
    EXPECT_TRUE(contains(outcome.err, "Try 'lx4-host help devices'.")) << outcome.err;
}

TEST(LxHostCli, DevicesHelpExplainsTheMatchingRule)
{
    const Outcome outcome = runHost({"help", "devices"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(contains(outcome.out, "Usage: lx4-host devices\n")) << outcome.out;
    EXPECT_TRUE(contains(outcome.out, "\"Tarnik Tendra LX-4\" (letter case counts)")) << outcome.out;
}

// --- info

TEST(LxHostCli, InfoShowsFactoryClassesBusesProcessorAndParameters)
{
    const Outcome outcome = runHost({"info", kFakeBundle});
    // Stops here on failure: without a report each check below would fail as "(missing)" and hide
    // the error text.
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.item("factory.vendor"), "Fake Vendor");
    // The number is followed by the names of its set bits; here one bit is set and one name is
    // shown.
    EXPECT_EQ(outcome.item("factory.flags"), "0x00000010 (unicode)");
    EXPECT_EQ(outcome.item("factory.class_count"), "1");
    EXPECT_EQ(outcome.item("class[0].name"), "Fake Effect");
    EXPECT_EQ(outcome.item("class[0].cid"), "11 11 11 11 22 22 22 22 33 33 33 33 44 44 44 44");
    EXPECT_EQ(outcome.item("class[0].info2.sub_categories"), "Fx");
    EXPECT_EQ(outcome.item("class[0].unicode.version"), "1.2.3");
    // Index 1 is answered though not counted.
    EXPECT_EQ(outcome.item("class[1].counted"), "no");
    EXPECT_EQ(outcome.item("class[1].category"), "Component Controller Class");
    EXPECT_EQ(outcome.item("class[1].unicode.name"), "Fake Effect Controller");
    EXPECT_EQ(outcome.item("instance.controller"), "separate object of the controller class");
    EXPECT_EQ(outcome.item("bus.audio.input.count"), "1");
    // A bus kind without buses is still reported, with a count of 0.
    EXPECT_EQ(outcome.item("bus.event.output.count"), "0");
    EXPECT_EQ(outcome.item("bus.audio.output[0].name"), "Fake Out");
    EXPECT_EQ(outcome.item("bus.audio.output[0].channels"), "2");
    EXPECT_EQ(outcome.item("bus.audio.output[0].type"), "main");
    EXPECT_EQ(outcome.item("bus.audio.output[0].flags"), "0x00000001 (default-active)");
    // Stereo is the two lowest speaker bits, left and right: 1 + 2 = 3.
    EXPECT_EQ(outcome.item("bus.audio.output[0].arrangement"), "0x0000000000000003 (stereo)");
    EXPECT_EQ(outcome.item("processor.latency_samples"), "3");
    EXPECT_EQ(outcome.item("processor.tail_samples"), "5");
    // Two bits, 0x400 and 0x40, so two names must follow.
    EXPECT_EQ(outcome.item("processor.context_requirements"), "0x00000440 (tempo, transport-state)");
    EXPECT_EQ(outcome.item("processor.can_process_32_bit"), "yes");
    EXPECT_EQ(outcome.item("processor.can_process_64_bit"), "no");
    // Sixteen bytes in the order they are stored, two digits each.
    EXPECT_EQ(outcome.item("instance.controller_class_id"), "55 55 55 55 66 66 66 66 77 77 77 77 88 88 88 88");
    EXPECT_EQ(outcome.item("parameter.count"), "1");
    EXPECT_EQ(outcome.item("parameter[0].title"), "Gain");
    // A successful run must print no warnings either.
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
}

TEST(LxHostCli, InfoLeavesOutTheFormsTheFactoryDoesNotOffer)
{
    const Outcome outcome = runHost({"info", kFakeBundle}, "no-factory3");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.item("factory.interfaces"), "IPluginFactory, IPluginFactory2");
    // The Unicode form comes from the third factory interface, which the switch takes away; the
    // second one still answers, as the next check shows.
    EXPECT_EQ(outcome.item("class[0].unicode.name"), "(missing)");
    EXPECT_EQ(outcome.item("class[0].info2.name"), "Fake Effect");
}

TEST(LxHostCli, InfoFailsWhenThePluginCannotBeInstantiated)
{
    const Outcome outcome = runHost({"info", kFakeBundle}, "fail=initialize");
    EXPECT_EQ(outcome.exitCode, 1);
    // The message names the interface, the method and the result, both by name and by number.
    EXPECT_TRUE(contains(outcome.err, "IComponent::initialize returned kInvalidArgument (2)")) << outcome.err;
}

TEST(LxHostCli, InfoCountsFailedTeardownCalls)
{
    const Outcome outcome = runHost({"info", kFakeBundle}, "fail=terminate");
    EXPECT_EQ(outcome.exitCode, 1);
    // The teardown happens after the report is under way, so the failure is a line of the report
    // as well as an error, and it still turns the exit code into 1.
    EXPECT_EQ(outcome.item("shutdown.error"), "IComponent::terminate returned kInvalidArgument (2)");
    EXPECT_TRUE(contains(outcome.err, "1 plug-in call(s) failed")) << outcome.err;
}

// --- run

// The cases that mean the same for both fakes, the VST3 bundle and the
// CLAP file: their outputs are alike.
struct FakeFormat {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string path;
};

// Each TEST_P of this suite runs once per format, with the format available through GetParam().
class LxHostCliEachFormat : public ::testing::TestWithParam<FakeFormat> {};

// The last argument supplies readable test names; without it they would end in 0 and 1.
INSTANTIATE_TEST_SUITE_P(Fakes, LxHostCliEachFormat,
                         ::testing::Values(FakeFormat{"Vst3", kFakeBundle}, FakeFormat{"Clap", testing::kFakeClap}),
                         [](const ::testing::TestParamInfo<FakeFormat>& info) { return std::string(info.param.name); });

TEST_P(LxHostCliEachFormat, RunProcessesWholeBlocksAndReportsLevels)
{
    // 0.1 s at 48000 Hz is 4800 frames, exactly 10 blocks of 480, so no rounding is involved.
    const Outcome outcome = runHost({"run", GetParam().path, "--rate", "48000", "--block", "480", "--seconds", "0.1"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.item("run.blocks"), "10");
    EXPECT_EQ(outcome.item("run.frames"), "4800");
    // The left channel is a constant of magnitude 0.5, and 20 log10(0.5) is -6.02 dB; 0.25 on the
    // right gives -12.04 dB. For a constant, RMS and peak are equal.
    EXPECT_EQ(outcome.item("output.channel[0].peak_dbfs"), "-6.02");
    EXPECT_EQ(outcome.item("output.channel[0].rms_dbfs"), "-6.02");
    EXPECT_EQ(outcome.item("output.channel[1].peak_dbfs"), "-12.04");
    EXPECT_EQ(outcome.item("output.channel[1].rms_dbfs"), "-12.04");
    EXPECT_EQ(outcome.item("output.channel[0].non_finite_samples"), "0");
    // A constant has a first sound but no tone.
    EXPECT_EQ(outcome.item("output.channel[0].first_sound_seconds"), "0.0000");
    EXPECT_EQ(outcome.item("output.channel[0].frequency_hz"), "none");
    EXPECT_EQ(outcome.item("output.channel[1].frequency_hz"), "none");
    // Sound from the first frame and no settling time: the window is the whole run.
    EXPECT_EQ(outcome.item("output.channel[0].frequency_window_seconds"), "0.100");
    EXPECT_EQ(outcome.item("run.settle_seconds"), "0");
    EXPECT_EQ(outcome.item("run.clock_ppm"), "0");
}

// A host clock 1 % slow: the blocks come 1 % further apart than the rate
// says, so the run cannot end before the last block's deadline, 1 % later
// than on time; the audio itself is the same.
TEST(LxHostCli, RunPacesItsBlocksOffTheClaimedRate)
{
    const Outcome outcome =
        runHost({"run", kFakeBundle, "--rate", "48000", "--block", "480", "--seconds", "2", "--clock-ppm", "-10000"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.item("run.clock_ppm"), "-10000");
    // The frame count follows the claimed rate, 2 * 48000, and is not touched by the slow clock.
    EXPECT_EQ(outcome.item("run.frames"), "96000");
    EXPECT_EQ(outcome.item("run.audio_seconds"), "2");
    // The last of the 200 blocks starts 199 block lengths after the first.
    EXPECT_GE(std::stod(outcome.item("run.wall_seconds")), 199 * 0.01 / 0.99);
}

// The fake's "tone": 0.25 s of silence, then 1000 Hz at amplitude 0.5 on the
// left and 250 Hz at 0.25 on the right.
TEST_P(LxHostCliEachFormat, RunReportsTheFirstSoundAndTheFrequencyOfEachChannel)
{
    const Outcome outcome = runHost(
        {"run", GetParam().path, "--rate", "48000", "--block", "480", "--seconds", "1.25", "--settle", "0.5"}, "tone");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.item("run.settle_seconds"), "0.5");
    // Counted from the start of the run, not from the end of the settling time.
    EXPECT_EQ(outcome.item("output.channel[0].first_sound_seconds"), "0.2500");
    EXPECT_EQ(outcome.item("output.channel[1].first_sound_seconds"), "0.2500");
    // The two channels carry different tones, so a measurement that mixes or swaps them would be
    // far outside the tolerance of 0.5 Hz.
    EXPECT_NEAR(std::stod(outcome.item("output.channel[0].frequency_hz")), 1000.0, 0.5);
    EXPECT_NEAR(std::stod(outcome.item("output.channel[1].frequency_hz")), 250.0, 0.5);
    // Measured from the settling time on: 0.75 s, all of it sounding.
    EXPECT_EQ(outcome.item("output.channel[0].frequency_window_seconds"), "0.750");
    EXPECT_EQ(outcome.item("output.channel[0].peak_dbfs"), "-6.02");
    // The RMS of a sine is its peak divided by the square root of 2, which is 3.01 dB lower: -6.02
    // becomes -9.03, and on the right -12.04 becomes -15.05. The settling time has to skip the
    // silence for this to hold.
    EXPECT_EQ(outcome.item("output.channel[0].rms_dbfs"), "-9.03");
    EXPECT_EQ(outcome.item("output.channel[1].peak_dbfs"), "-12.04");
    EXPECT_EQ(outcome.item("output.channel[1].rms_dbfs"), "-15.05");
}

TEST(LxHostCli, RunWithoutSettlingMeasuresTheLeadingSilenceInTheLevelsButNotInTheFrequency)
{
    const Outcome outcome =
        runHost({"run", kFakeBundle, "--rate", "48000", "--block", "480", "--seconds", "1.25"}, "tone");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Silence does not change the peak, only the RMS below.
    EXPECT_EQ(outcome.item("output.channel[0].peak_dbfs"), "-6.02");
    // 1 s of sine in 1.25 s: the RMS is 10 log10(0.8) = 0.97 dB lower.
    EXPECT_EQ(outcome.item("output.channel[0].rms_dbfs"), "-10.00");
    // The window opens at the first sound: 1.25 s less 0.25 s of silence.
    EXPECT_EQ(outcome.item("output.channel[0].frequency_window_seconds"), "1.000");
    EXPECT_NEAR(std::stod(outcome.item("output.channel[0].frequency_hz")), 1000.0, 0.5);
}

TEST(LxHostCli, RunRoundsUpToAWholeBlock)
{
    // 0.105 s at 48 kHz is 5040 frames: ten and a half blocks of 480.
    const Outcome outcome = runHost({"run", kFakeBundle, "--rate", "48000", "--block", "480", "--seconds", "0.105"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // Half a block is not cut off but filled up: 11 blocks of 480 are 5280 frames.
    EXPECT_EQ(outcome.item("run.blocks"), "11");
    EXPECT_EQ(outcome.item("run.frames"), "5280");
}

TEST(LxHostCli, RunIsPacedToTheWallClock)
{
    // Eight blocks of 10 ms: the last may not start before 70 ms have passed.
    // Only this lower bound is checked; a slow machine can only make it longer.
    const Outcome outcome = runHost({"run", kFakeBundle, "--rate", "1000", "--block", "10", "--seconds", "0.08"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.item("run.blocks"), "8");
    // A host that only processed as fast as it can would be done in far less time than this.
    EXPECT_GE(std::stod(outcome.item("run.wall_seconds")), 0.07);
}

TEST(LxHostCli, RunReportsWhereTheHostFellBehindRealTime)
{
    // Blocks of 10 ms; the one that ends at 0.1 s keeps the host 60 ms, so
    // the next starts some 50 ms late and the ones after it catch up: one
    // stretch, from 0.1 s on.
    const double before = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const Outcome outcome =
        runHost({"run", kFakeBundle, "--rate", "1000", "--block", "10", "--seconds", "0.3"}, "stall");
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const double start = std::stod(outcome.item("run.start_clock_seconds"));
    EXPECT_GT(start, before);
    EXPECT_LT(start, after);
    // A busy machine may add stretches of its own; this one must be listed.
    EXPECT_GE(std::stoi(outcome.item("run.late_wakeups")), 1) << outcome.out;
    // Stays at -1 if no stretch is listed at 0.1 s, and then fails the check against 45.
    double lateAtTheStall = -1;
    // Reads the numbered entries until one is missing, so any number of extra stretches is
    // accepted.
    for (int i = 0; outcome.item("run.late_wakeup[" + std::to_string(i) + "].at_seconds") != "(missing)"; ++i)
        if (outcome.item("run.late_wakeup[" + std::to_string(i) + "].at_seconds") == "0.1000")
            lateAtTheStall = std::stod(outcome.item("run.late_wakeup[" + std::to_string(i) + "].late_ms"));
    // Some 50 ms are expected; the bound leaves 5 ms of room.
    EXPECT_GE(lateAtTheStall, 45.0) << outcome.out;
    // The maximum covers the whole run, so it may come from another stretch but cannot be smaller
    // than this one.
    EXPECT_GE(std::stod(outcome.item("run.max_late_wakeup_ms")), lateAtTheStall);
}

TEST(LxHostCli, RunWritesTheOutputAsWav)
{
    ScratchFolder folder;
    // The space in the name shows that the path is passed on and reported in one piece.
    const std::string wav = folder.file("out put.wav");
    const Outcome outcome =
        runHost({"run", kFakeBundle, "--rate", "44100", "--block", "100", "--seconds", "0.01", "--wav", wav});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.item("run.wav"), wav);
    const auto bytes = readFileBytes(wav);
    // The header takes 58 bytes and each frame 8, two channels of 4 bytes: 58 + 4000 = 4058.
    ASSERT_EQ(bytes.size(), 58u + 500 * 8); // 441 frames round up to 5 blocks of 100
    // The rate stands at offset 24, after 12 bytes of RIFF header, 8 of chunk header and two
    // 16-bit fields, with its lowest byte first.
    EXPECT_EQ(bytes[24] | (bytes[25] << 8) | (bytes[26] << 16), 44100);
}

TEST(LxHostCli, RunReportsAWavFileItCannotCreate)
{
    const Outcome outcome = runHost({"run", kFakeBundle, "--rate", "48000", "--block", "64", "--seconds", "0.01",
                                     "--wav", "/no/such/folder/out.wav"});
    // The option itself is valid, so this is a failure and not a usage error.
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(contains(outcome.err, "cannot create '/no/such/folder/out.wav'")) << outcome.err;
}

TEST(LxHostCli, RunNamesThePluginCallThatFailed)
{
    // The cases follow the life of a run from setup to teardown. The one for process also pins the
    // block number: the very first call fails and must end the run.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fail=setupProcessing", "IAudioProcessor::setupProcessing returned kInvalidArgument (2)"},
        {"fail=setActive", "IComponent::setActive(true) returned kInvalidArgument (2)"},
        {"fail=setProcessing", "IAudioProcessor::setProcessing(true) returned kInvalidArgument (2)"},
        {"fail=process", "IAudioProcessor::process (block 0) returned kInvalidArgument (2)"},
        {"fail=terminate", "IComponent::terminate returned kInvalidArgument (2)"},
    };
    for (const auto& [switches, message] : cases) {
        const Outcome outcome =
            runHost({"run", kFakeBundle, "--rate", "48000", "--block", "64", "--seconds", "0.01"}, switches);
        EXPECT_EQ(outcome.exitCode, 1) << switches;
        // With the prefix joined on, the failed call must be what the error line opens with, not a
        // detail further along.
        EXPECT_TRUE(contains(outcome.err, "lx4-host: error: " + message)) << switches << ": " << outcome.err;
    }
}

TEST(LxHostCli, RunFailsWhenTheOutputHoldsNaN)
{
    const Outcome outcome =
        runHost({"run", kFakeBundle, "--rate", "48000", "--block", "64", "--seconds", "0.01"}, "nan");
    EXPECT_EQ(outcome.exitCode, 1);
    // 480 frames in blocks of 64 is 8 blocks, each with one NaN from the fake.
    EXPECT_EQ(outcome.item("output.channel[0].non_finite_samples"), "8");
    EXPECT_EQ(outcome.item("output.channel[1].non_finite_samples"), "0");
    // NaN samples are left out of the peak, which is still that of the constant 0.5.
    EXPECT_EQ(outcome.item("output.channel[0].peak_dbfs"), "-6.02");
    EXPECT_TRUE(contains(outcome.err, "8 NaN or infinite sample(s)")) << outcome.err;
}

// --- run with state files

// The chunk goes in before processing is set up and to the controller too, as
// a project load does; the chunk written is the component's, taken after
// processing stopped.
TEST(LxHostCli, RunAppliesAStateFileFirstAndWritesTheChunkAtTheEnd)
{
    ScratchFolder folder;
    const std::string in = folder.file("saved state.bin");
    const std::string out = folder.file("out.bin");
    const std::string log = folder.file("calls.log");
    {
        // The block ends before the host runs, and fclose has by then written the text to disk.
        std::FILE* file = std::fopen(in.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("chunk-from-a-project", file);
        std::fclose(file);
    }
    // The fake writes its calls to the file named by LX4_FAKE_LOG, since this process cannot look
    // into the child.
    const Outcome outcome = runHost({"run", kFakeBundle, "--rate", "48000", "--block", "64", "--seconds", "0.01",
                                     "--state-in", in, "--state-out", out},
                                    "", {"LX4_FAKE_LOG=" + log});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.item("run.state_in"), in);
    EXPECT_EQ(outcome.item("run.state_out"), out);
    // Eight bytes, not the 20 that were loaded: the host writes what the component returns and
    // does not copy its input file.
    EXPECT_EQ(outcome.item("run.state_out_bytes"), "8");
    const auto written = readFileBytes(out);
    EXPECT_EQ(written, (std::vector<unsigned char>{'F', 'A', 'K', 'E', 0, 0, 0, 1}));

    const std::string calls = readFileText(log);
    const auto at = [&](const std::string& call) { return calls.find(call); };
    // Checked first, as a call that is missing gives npos and would make the comparison of
    // positions below meaningless.
    ASSERT_NE(at("component.setState chunk-from-a-project"), std::string::npos) << calls;
    // The same 20 characters as in the file; fputs adds no terminator.
    EXPECT_NE(at("controller.setComponentState bytes=20"), std::string::npos) << calls;
    EXPECT_LT(at("component.setState chunk-from-a-project"), at("processor.setupProcessing")) << calls;
    // The last getState comes after processing was switched off.
    EXPECT_GT(calls.rfind("component.getState"), calls.rfind("processor.setProcessing 0")) << calls;
    // Lists the folder to find leftovers. runHost keeps its own output files in another folder, so
    // only files of this test can appear.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        entries.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"calls.log", "out.bin", "saved state.bin"}))
        << "a temporary file was left behind";
}

TEST(LxHostCli, RunReportsStateFilesItCannotUse)
{
    ScratchFolder folder;
    const std::string empty = folder.file("empty.bin");
    // Creates a file of length 0. It can be opened, so the case below gets as far as the plug-in's
    // setState.
    std::fclose(std::fopen(empty.c_str(), "wb"));
    const std::vector<std::string> base = {"run", kFakeBundle, "--rate", "48000", "--block", "64", "--seconds", "0.01"};
    struct Case {
        std::vector<std::string> options;
        std::string switches;
        int exitCode;
        std::string message;
    };
    // An empty file name is a usage error and exits with 2; the others fail while the file or the
    // plug-in is in use and exit with 1. The message for the unwritable folder stops at ".tmp-",
    // because the chunk goes to a temporary file first and the rest of that name is not fixed.
    const std::vector<Case> cases = {
        {{"--state-in", ""}, "", 2, "--state-in needs a file name"},
        {{"--state-out", ""}, "", 2, "--state-out needs a file name"},
        {{"--state-in", folder.file("missing.bin")}, "", 1, "cannot open state file '" + folder.file("missing.bin") + "'"},
        {{"--state-in", empty}, "fail=setState", 1, "IComponent::setState returned kInvalidArgument (2)"},
        {{"--state-out", "/no/such/folder/state.bin"}, "", 1, "cannot create '/no/such/folder/state.bin.tmp-"},
        {{"--state-out", folder.file("state.bin")}, "fail=getState", 1, "IComponent::getState returned kInvalidArgument (2)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = runHost(arguments, c.switches);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.message;
        EXPECT_TRUE(contains(outcome.err, c.message)) << "expected '" << c.message << "' in: " << outcome.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("state.bin"))) << "a refused chunk must not be written";
}

// --- CLAP plug-ins (the fake CLAP file)

TEST(LxHostCli, InfoShowsAClapsDescriptorPortsLatencyAndState)
{
    ScratchFolder folder;
    const std::string log = folder.file("calls.log");
    // The log is needed here only for the check on violations at the end.
    const Outcome outcome = runHost({"info", testing::kFakeClap}, "", {"LX4_FAKE_LOG=" + log});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.item("module.format"), "CLAP");
    EXPECT_EQ(outcome.item("module.clap_version"), "1.2.2");
    EXPECT_EQ(outcome.item("factory.plugin_count"), "1");
    EXPECT_EQ(outcome.item("plugin[0].id"), "org.lx4.fake-clap");
    EXPECT_EQ(outcome.item("plugin[0].name"), "Lx4 Fake Clap");
    EXPECT_EQ(outcome.item("plugin[0].vendor"), "Fake Maker");
    EXPECT_EQ(outcome.item("plugin[0].version"), "1.2.3");
    EXPECT_EQ(outcome.item("plugin[0].features"), "audio-effect, stereo");
    EXPECT_EQ(outcome.item("bus.audio.input.count"), "1");
    EXPECT_EQ(outcome.item("bus.audio.output[0].name"), "Out");
    EXPECT_EQ(outcome.item("bus.audio.output[0].channels"), "2");
    EXPECT_EQ(outcome.item("bus.audio.output[0].type"), "main");
    EXPECT_EQ(outcome.item("bus.audio.output[0].port_type"), "stereo");
    EXPECT_EQ(outcome.item("processor.latency_samples"), "17");
    // A missing extension is said in words, so it cannot be mistaken for a tail of 0 samples.
    EXPECT_EQ(outcome.item("processor.tail_samples"), "no tail extension");
    EXPECT_EQ(outcome.item("editor.apis"), "no gui extension");
    // Agrees with the lines above: neither a tail nor a gui extension is in the list.
    EXPECT_EQ(outcome.item("extensions.offered"), "clap.audio-ports, clap.state, clap.latency");
    // No state was loaded, so the fake has nothing to give back; an empty state is still a valid
    // answer.
    EXPECT_EQ(outcome.item("state.bytes"), "0");
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    // The fake logs calls that break its rules as violations; a correct report alone would not
    // show them.
    EXPECT_FALSE(contains(readFileText(log), "violation")) << readFileText(log);
}

TEST(LxHostCli, NamesWhatKeepsAClapFromRunning)
{
    const std::string clap = testing::kFakeClap;
    const std::vector<std::string> run = {"run", clap, "--rate", "48000", "--block", "64", "--seconds", "0.01"};
    const std::vector<std::string> info = {"info", clap};
    // The same failure reads differently by command: when activate fails, `info` carries on and
    // counts it as one failed call, while `run` cannot go on and names the call. The version case
    // shows that the major number has to be 1.
    const struct {
        std::vector<std::string> arguments;
        const char* switches;
        std::string message;
    } cases[] = {
        {info, "version-0", "'" + clap + "' speaks CLAP 0.9.0, not 1.x"},
        {info, "fail=entry-init", "clap_entry.init of '" + clap + "' returned false"},
        {info, "no-plugins", "'" + clap + "' has no plug-in 0"},
        {info, "fail=init", "the plug-in's init answered false"},
        {info, "fail=activate", "1 plug-in call(s) failed"},
        {run, "fail=activate", "the plug-in's activate answered false"},
        {run, "fail=start_processing", "the plug-in's start_processing answered false"},
        {run, "fail=process", "the plug-in's process (block 0) answered CLAP_PROCESS_ERROR"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = runHost(c.arguments, c.switches);
        // The plug-in is at fault in every case, not the command line, so the code is 1
        // throughout.
        EXPECT_EQ(outcome.exitCode, 1) << c.switches;
        EXPECT_TRUE(contains(outcome.err, "lx4-host: error: " + c.message)) << c.switches << ": " << outcome.err;
    }
}

TEST(LxHostCli, RunLoadsAClapsStateFirstAndSavesItAfterProcessing)
{
    ScratchFolder folder;
    const std::string in = folder.file("saved state.bin");
    const std::string out = folder.file("out.bin");
    const std::string log = folder.file("calls.log");
    // Longer than the fake's reads, so the host's stream hands it in pieces.
    const std::string chunk = "chunk-from-a-project";
    // Opened in binary mode and closed at the end of the statement, so the host finds exactly
    // these 20 bytes.
    std::ofstream(in, std::ios::binary) << chunk;
    const std::vector<std::string> arguments = {"run", testing::kFakeClap, "--rate", "48000", "--block", "64",
                                                "--seconds", "0.01", "--state-in", in, "--state-out", out};
    const Outcome outcome = runHost(arguments, "", {"LX4_FAKE_LOG=" + log});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    // The CLAP fake returns what it was given, unlike the VST3 fake with its fixed chunk, so lost
    // or repeated pieces would change the size or the text.
    EXPECT_EQ(outcome.item("run.state_out_bytes"), std::to_string(chunk.size()));
    EXPECT_EQ(readFileText(out), chunk);

    const std::string calls = readFileText(log);
    EXPECT_FALSE(contains(calls, "violation")) << calls;
    // Loading has to come before activation, so that the first block is already processed with the
    // loaded state.
    EXPECT_LT(calls.find("load"), calls.find("activate 48000 1 64")) << calls;
    // Together with the next check this places the last save between deactivation and the end of
    // the plug-in.
    EXPECT_GT(calls.rfind("save"), calls.rfind("deactivate")) << calls;
    EXPECT_LT(calls.rfind("save"), calls.rfind("destroy")) << calls;

    // The same command with a plug-in that refuses the state: the run must fail and not carry on
    // with default settings.
    const Outcome refused = runHost(arguments, "fail=load");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "lx4-host: error: the plug-in's state load answered false")) << refused.err;
}

} // namespace
} // namespace lx4host
