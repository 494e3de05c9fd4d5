// The platform's audio service on Windows: WASAPI. An opening that fails
// because the Windows audio service is not running (restarting) takes the
// device manager's road for a lost service; any other failed opening is the
// device's. Nothing is asked before a context is made again: a WASAPI
// context holds no connection to the service.
#include "DeviceService.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace DISTRHO {
namespace {

struct OpeningFailure {
    const char* name;
    ma_result result;
    bool serviceAway;
};

void PrintTo(const OpeningFailure& failure, std::ostream* out) { *out << failure.name; }

class WasapiOpeningFailure : public ::testing::TestWithParam<OpeningFailure> {};

TEST_P(WasapiOpeningFailure, SaysWhetherTheServiceIsAway)
{
    const DeviceService service = DeviceService::platform();
    ASSERT_NE(service.serviceAway, nullptr);
    EXPECT_EQ(service.serviceAway(GetParam().result), GetParam().serviceAway);
}

// miniaudio's results for the HRESULTs an opening meets.
INSTANTIATE_TEST_SUITE_P(
    Results, WasapiOpeningFailure,
    ::testing::Values(OpeningFailure{"ServiceNotRunning", MA_NOT_CONNECTED, true},     // AUDCLNT_E_SERVICE_NOT_RUNNING
                      OpeningFailure{"DeviceInvalidated", MA_UNAVAILABLE, false},       // AUDCLNT_E_DEVICE_INVALIDATED
                      OpeningFailure{"DeviceInUse", MA_BUSY, false},                    // AUDCLNT_E_DEVICE_IN_USE
                      OpeningFailure{"AccessDenied", MA_ACCESS_DENIED, false},          // E_ACCESSDENIED
                      OpeningFailure{"Unspecified", MA_ERROR, false},                   // E_FAIL
                      OpeningFailure{"NoDevice", MA_NO_DEVICE, false}),
    [](const ::testing::TestParamInfo<OpeningFailure>& info) { return std::string(info.param.name); });

TEST(WasapiService, IsNotAskedBeforeAContextIsMadeAgain)
{
    EXPECT_EQ(DeviceService::platform().answers, nullptr);
}

} // namespace
} // namespace DISTRHO
