// The audio service on macOS: Core Audio.
#include "DeviceService.hpp"

namespace DISTRHO {

DeviceService DeviceService::platform() noexcept
{
    return DeviceService{ma_backend_coreaudio};
}

} // namespace DISTRHO
