// The audio service on this platform: WASAPI in shared mode.
#include "DeviceService.hpp"

namespace DISTRHO {

namespace {

// While the Windows audio service is stopped or restarting, an audio client
// cannot be made (AUDCLNT_E_SERVICE_NOT_RUNNING, which miniaudio reports as
// MA_NOT_CONNECTED), though the endpoints may well still be listed.
bool serviceNotRunning(ma_result result)
{
    return result == MA_NOT_CONNECTED;
}

} // namespace

DeviceService DeviceService::platform() noexcept
{
    DeviceService service{ma_backend_wasapi};
    service.serviceAway = &serviceNotRunning;
    return service;
}

} // namespace DISTRHO
