// The resampler a user chooses with LX4_RESAMPLER: read when an instance is
// made, a wrong value playing the default with one diagnostic line, and a
// kernel made for the host's rate before the host processes at it.
#include "CaptureTestAccess.hpp"
#include "InputTestAccess.hpp"
#include "SincInterpolator.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace DISTRHO {
namespace {

// Sets a variable (or removes it) for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        if (const char* before = std::getenv(name))
            before_ = before, hadOne_ = true;
        if (value == nullptr)
            unsetenv(name);
        else
            setenv(name, value, 1);
    }
    ~ScopedVariable()
    {
        if (hadOne_)
            setenv(name_.c_str(), before_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::string before_;
    bool hadOne_ = false;
};

// Sets LX4_RESAMPLER (or removes it) for the life of the object, with the
// user's settings file, which could choose the kernel too, looked for in a
// folder that does not exist.
class ResamplerVariable {
public:
    explicit ResamplerVariable(const char* value) : resampler_("LX4_RESAMPLER", value) {}

private:
    ScopedVariable noSettings_{"XDG_CONFIG_HOME", LX4_NO_SETTINGS_FOLDER "/lx4-resampler-choice-test"};
    ScopedVariable resampler_;
};

struct Choice {
    const char* name;
    const char* value; // null: not set
    bool sinc;
    bool diagnosed;
};

void PrintTo(const Choice& c, std::ostream* out) { *out << c.name; }

const Choice kChoices[] = {
    {"Unset", nullptr, false, false},
    {"Linear", "linear", false, false},
    {"Sinc", "sinc", true, false},
    {"Empty", "", false, true},
    {"OtherCase", "Sinc", false, true},
    {"Unknown", "cubic", false, true},
    {"Padded", "sinc ", false, true},
};

class ResamplerChoice : public ::testing::TestWithParam<Choice> {};

TEST_P(ResamplerChoice, IsReadWhenTheInstanceIsMade)
{
    const Choice& c = GetParam();
    std::string diagnostics;
    std::unique_ptr<PluginExporter> instance;
    {
        ResamplerVariable variable(c.value);
        ::testing::internal::CaptureStderr();
        instance = makeInstance(false, true);
        diagnostics = ::testing::internal::GetCapturedStderr();
    }
    const Interpolator* kernel = CaptureTestAccess::kernel(InputTestAccess::capture(inputOf(*instance)));
    ASSERT_NE(kernel, nullptr);
    if (c.sinc)
        EXPECT_NE(dynamic_cast<const SincInterpolator*>(kernel), nullptr);
    else
        EXPECT_NE(dynamic_cast<const LinearInterpolator*>(kernel), nullptr);

    if (c.diagnosed) {
        EXPECT_EQ(diagnostics, std::string("[dpf] LX4_RESAMPLER is \"") + c.value
                                   + "\", neither \"linear\" nor \"sinc\": playing with \"linear\"\n");
    } else {
        EXPECT_EQ(diagnostics, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Values, ResamplerChoice, ::testing::ValuesIn(kChoices),
                         [](const ::testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

// The variable is read once: changing it later changes no instance.
TEST(ResamplerChoice, AnInstanceKeepsItsChoice)
{
    std::unique_ptr<PluginExporter> instance;
    {
        ResamplerVariable variable("sinc");
        instance = makeInstance(false, true);
    }
    ResamplerVariable later("linear");
    instance->setSampleRate(96000.0);
    EXPECT_NE(dynamic_cast<const SincInterpolator*>(CaptureTestAccess::kernel(InputTestAccess::capture(inputOf(*instance)))), nullptr);
}

// The band-limiting kernel is made for a host rate: a new rate makes a new
// one on the host's thread, and a rate it was made for before finds it again.
TEST(ResamplerChoice, TheSincKernelFollowsTheHostRate)
{
    ResamplerVariable variable("sinc");
    auto instance = makeInstance(false, true);
    const Input::Capture& engine = InputTestAccess::capture(inputOf(*instance));

    instance->setSampleRate(48000.0);
    const Interpolator* at48000 = CaptureTestAccess::kernel(engine);
    EXPECT_EQ(at48000->span(), SincDesign::forHostRate(48000.0).taps);
    instance->setSampleRate(96000.0);
    EXPECT_EQ(CaptureTestAccess::kernel(engine), at48000) << "one filter serves every rate from 44100 Hz up";

    instance->setSampleRate(8000.0);
    const Interpolator* at8000 = CaptureTestAccess::kernel(engine);
    EXPECT_NE(at8000, at48000);
    EXPECT_EQ(at8000->span(), SincDesign::forHostRate(8000.0).taps);
    EXPECT_TRUE(at8000->suits(8000.0));
    EXPECT_FALSE(at8000->suits(48000.0));

    instance->setSampleRate(44100.0);
    EXPECT_EQ(CaptureTestAccess::kernel(engine), at48000);
    instance->setSampleRate(8000.0);
    EXPECT_EQ(CaptureTestAccess::kernel(engine), at8000);
}

} // namespace
} // namespace DISTRHO
