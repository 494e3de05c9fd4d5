// The audio service on this platform: Core Audio.
#include "DeviceService.hpp"

namespace DISTRHO {

DeviceService DeviceService::platform() noexcept
{
    return DeviceService{ma_backend_coreaudio};
}

} // namespace DISTRHO
