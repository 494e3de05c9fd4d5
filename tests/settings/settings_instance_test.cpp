// A new instance of the plug-in and the user's settings: read once when it
// is made, the resampler played as they say, each problem told in one line
// of the log, and nothing read by an instance that only describes the
// plug-in.
#include "SettingsFixture.hpp"

#include "CaptureTestAccess.hpp"
#include "InputTestAccess.hpp"
#include "SincInterpolator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace DISTRHO {
namespace {

using lx4settings::ScopedVariable;
using lx4settings::SettingsPlace;

// The kernel's dynamic type tells which resampler was built, so the test sees what the instance
// really plays with and not just what its settings say.
bool playsSinc(PluginExporter& instance)
{
    const Interpolator* kernel = CaptureTestAccess::kernel(InputTestAccess::capture(inputOf(instance)));
    // ADD_FAILURE marks the test as failed but does not return. The cast below turns a null
    // pointer into null, so the function then answers false instead of crashing.
    if (kernel == nullptr)
        ADD_FAILURE() << "the instance has no kernel";
    return dynamic_cast<const SincInterpolator*>(kernel) != nullptr;
}

// The search goes on behind the text just put in, so a path that itself holds "PATH" is not
// replaced again. The text to look for must not be empty: it would be found at every step and the
// loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct InstanceRow {
    const char* name;
    // Without a value no file is written at all, which differs from an empty file.
    std::optional<std::string> file;
    const char* variable; // LX4_RESAMPLER; null: unset
    bool sinc;
    // Compared with the whole of what the instance writes to stderr, so an empty string demands
    // silence.
    std::string log;      // "PATH" stands for the file's path
};

// GoogleTest finds this by the row's type and prints the name in place of the row's bytes.
void PrintTo(const InstanceRow& row, std::ostream* out) { *out << row.name; }

const InstanceRow kRows[] = {
    {"NothingSet", std::nullopt, nullptr, false, ""},
    {"TheFileChoosesSinc", std::string("resampler = sinc\n"), nullptr, true, ""},
    {"TheVariableWinsOverTheFile", std::string("resampler = sinc\n"), "linear", false, ""},
    {"TheVariableAlone", std::nullopt, "sinc", true, ""},
    {"AnUnknownValueInTheFile", std::string("resampler = cubic\n"), nullptr, false,
     "[dpf] settings file \"PATH\", line 1: resampler is \"cubic\", neither \"linear\" nor \"sinc\": playing with "
     "\"linear\"\n"},
    {"AnUnknownVariableKeepsTheFilesChoice", std::string("resampler = sinc\n"), "cubic", true,
     "[dpf] LX4_RESAMPLER is \"cubic\", neither \"linear\" nor \"sinc\": playing with \"sinc\"\n"},
    {"OneLinePerProblem", std::string("a\nb\nc\nresampler = sinc\nresampler = linear\nresampler = linear\n"), nullptr,
     true,
     "[dpf] settings file \"PATH\", line 5: resampler is set again (first on line 4): ignored (and 1 more line that "
     "set it)\n"
     "[dpf] settings file \"PATH\", line 1: \"a\" is not \"key = value\": ignored (and 2 more lines like it)\n"},
};

// Parameterized tests are registered as Rows/InstanceSettings, so the plain TESTs below can use
// the same suite name without two fixture classes meeting in one suite.
class InstanceSettings : public ::testing::TestWithParam<InstanceRow> {};

TEST_P(InstanceSettings, AreReadWhenTheInstanceIsMade)
{
    const InstanceRow& row = GetParam();
    SettingsPlace place;
    if (row.file)
        place.write(*row.file);
    // A named object, because the variable has to stay set until the instance has been made.
    ScopedVariable variable("LX4_RESAMPLER", row.variable);
    ::testing::internal::CaptureStderr();
    auto instance = makeInstance(false, true);
    // The capture ends before anything else is done with the instance, so the log holds only what
    // its making wrote.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(playsSinc(*instance), row.sinc);
    EXPECT_EQ(log, replaced(row.log, "PATH", place.path()));
}

INSTANTIATE_TEST_SUITE_P(Rows, InstanceSettings, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<InstanceRow>& info) { return std::string(info.param.name); });

// The file sets two settings, a variable sets the third and nothing sets the resampler, so all
// three origins show in one instance.
TEST(InstanceSettings, TheInstanceHoldsAllFourWithTheirOrigins)
{
    SettingsPlace place;
    place.write("rate-control = locked\nlatency = standard\n");
    ScopedVariable report("LX4_REPORT_LATENCY", "yes");
    auto instance = makeInstance(false, true);
    const Settings& settings = InputTestAccess::settings(inputOf(*instance));
    EXPECT_EQ(settings[SettingKey::resampler], (Settings::Entry{0, SettingOrigin::defaulted}));
    EXPECT_EQ(settings[SettingKey::rateControl], (Settings::Entry{1, SettingOrigin::file}));
    // Standard is also the default. The origin is still the file, because it tells where the value
    // was set, not whether it differs.
    EXPECT_EQ(settings[SettingKey::latency], (Settings::Entry{0, SettingOrigin::file}));
    EXPECT_EQ(settings[SettingKey::reportLatency], (Settings::Entry{1, SettingOrigin::environment}));
}

// Changing the file changes no instance made before; the next one reads it.
TEST(InstanceSettings, AreReadOnce)
{
    SettingsPlace place;
    place.write("resampler = sinc\nlatency = low\n");
    auto instance = makeInstance(false, true);
    // This text also drops the latency line, so the next instance must differ in both settings:
    // linear from the file, standard by default.
    place.write("resampler = linear\n");
    // A change of rate and an activation follow the change of the file, so reading it again in any
    // of these calls would show below.
    instance->setSampleRate(96000.0);
    instance->activate();
    instance->deactivate();
    EXPECT_TRUE(playsSinc(*instance));
    EXPECT_EQ(InputTestAccess::settings(inputOf(*instance)).latency(), LatencyMode::low);
    auto next = makeInstance(false, true);
    EXPECT_FALSE(playsSinc(*next));
    EXPECT_EQ(InputTestAccess::settings(inputOf(*next)).latency(), LatencyMode::standard);
}

// A host that scans plug-ins makes such an instance for each: it neither
// reads the file nor writes its problems to the host's log.
TEST(InstanceSettings, AnInstanceThatOnlyDescribesThePluginReadsNone)
{
    SettingsPlace place;
    // One valid choice and one bad line: a read of this file would change the settings and write
    // to the log, and each is checked.
    place.write("resampler = sinc\nnot a setting\n");
    ::testing::internal::CaptureStderr();
    auto instance = makeInstance(true, false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(InputTestAccess::settings(inputOf(*instance)), Settings{});
}

} // namespace
} // namespace DISTRHO
