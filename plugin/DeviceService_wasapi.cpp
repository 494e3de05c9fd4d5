// The audio service on this platform: WASAPI in shared mode.
#include "DeviceService.hpp"

namespace DISTRHO {

DeviceService DeviceService::platform() noexcept
{
    return DeviceService{ma_backend_wasapi};
}

} // namespace DISTRHO
