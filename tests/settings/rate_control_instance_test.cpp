// A new instance and the rate-control setting: the engine it makes plays with
// the rate law the file or the variable chooses, the variable winning, and
// with the proportional law when neither chooses or the choice is unknown.
#include "SettingsFixture.hpp"

#include "CaptureTestAccess.hpp"
#include "InputTestAccess.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace DISTRHO {
namespace {

using lx4settings::ScopedVariable;
using lx4settings::SettingsPlace;

struct RateControlRow {
    const char* name;
    std::optional<std::string> file;
    const char* variable; // LX4_RATE_CONTROL; null: unset
    RateLaw law;
};

void PrintTo(const RateControlRow& row, std::ostream* out) { *out << row.name; }

const RateControlRow kRows[] = {
    {"NothingSet", std::nullopt, nullptr, RateLaw::Proportional},
    {"TheFileChoosesLocked", std::string("rate-control = locked\n"), nullptr, RateLaw::Locked},
    {"TheVariableChoosesLocked", std::nullopt, "locked", RateLaw::Locked},
    {"TheVariableWinsOverTheFile", std::string("rate-control = locked\n"), "proportional", RateLaw::Proportional},
    {"AnUnknownValueKeepsTheDefault", std::string("rate-control = pll\n"), nullptr, RateLaw::Proportional},
    {"TheResamplerDoesNotChooseIt", std::string("resampler = sinc\n"), nullptr, RateLaw::Proportional},
    {"WithTheSincKernel", std::string("resampler = sinc\nrate-control = locked\n"), nullptr, RateLaw::Locked},
};

class RateControlInstance : public ::testing::TestWithParam<RateControlRow> {};

TEST_P(RateControlInstance, TheEnginePlaysWithTheChosenLaw)
{
    const RateControlRow& row = GetParam();
    SettingsPlace place;
    if (row.file)
        place.write(*row.file);
    ScopedVariable variable("LX4_RATE_CONTROL", row.variable);
    ::testing::internal::CaptureStderr();
    auto instance = makeInstance(false, true);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(CaptureTestAccess::rateLaw(InputTestAccess::capture(inputOf(*instance))), row.law);
}

INSTANTIATE_TEST_SUITE_P(Rows, RateControlInstance, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<RateControlRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace DISTRHO
