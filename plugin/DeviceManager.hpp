// The device manager: the thread that keeps a device context connected to
// the audio service, lists the capture devices in cycles, publishes the
// matching ones and a status line, and opens and closes the one stream. The
// capture engine's private collaborator: the engine starts it on its own
// thread, and it reaches the engine through the engine's operations for it.
#pragma once

#include "DeviceService.hpp"
#include "Input.hpp"

namespace DISTRHO {

// Runs until the engine's stop request, then closes any open stream and
// releases the context. Returns at once, with the status "Audio capture
// unavailable", when no context can be created at its start.
void manageDevices(Input::Capture& engine, const DeviceService& service);

} // namespace DISTRHO
