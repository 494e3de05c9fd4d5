// The audio service on this platform: PulseAudio, which PipeWire also serves
// through its PulseAudio server.
#include "DeviceService.hpp"

namespace DISTRHO {

DeviceService DeviceService::platform() noexcept
{
    return DeviceService{ma_backend_pulseaudio};
}

} // namespace DISTRHO
