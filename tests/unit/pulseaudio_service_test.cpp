// The platform's audio service on Linux: PulseAudio, asked whether its
// server answers before the device manager makes a context again after an
// outage. The question goes to the server the context would reach.
#include "DeviceService.hpp"
#include "OpenDescriptors.hpp"

#include <gtest/gtest.h>

namespace DISTRHO {
namespace {

TEST(PulseAudioService, AnswersWhileItsServerRuns)
{
    // The test server ctest runs, which PULSE_SERVER names.
    const DeviceService service = DeviceService::platform();
    ASSERT_NE(service.answers, nullptr);
    EXPECT_TRUE(service.answers(nullptr));
}

// The question must cost nothing where no server answers: the device
// manager asks every cycle of an outage.
TEST(PulseAudioService, AServerThatIsNotThereDoesNotAnswerAndTheQuestionLeavesNothingBehind)
{
    const DeviceService service = DeviceService::platform();
    ASSERT_NE(service.answers, nullptr);
    ma_context_config config = ma_context_config_init();
    config.pulse.pServerName = "unix:/tmp/lx4-no-server-here/native";

    EXPECT_FALSE(service.answers(&config)); // the first loads libpulse's own resources
    const int before = lx4test::openDescriptors();
    for (int question = 0; question < 50; ++question)
        EXPECT_FALSE(service.answers(&config));
    EXPECT_EQ(lx4test::openDescriptors(), before);
    // The same configuration otherwise: the running server does answer.
    config.pulse.pServerName = nullptr;
    EXPECT_TRUE(service.answers(&config));
}

} // namespace
} // namespace DISTRHO
