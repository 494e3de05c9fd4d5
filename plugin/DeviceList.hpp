// The system's capture devices as the plug-in sees them.
#pragma once

#include "MiniaudioConfig.h"

#include <string>
#include <vector>

namespace DISTRHO {

constexpr const char* kDeviceNameMatch = "Tarnik Tendra LX-4";

struct CaptureDevice {
    std::string id;   // the identifier record as text (DeviceIdentifier.hpp)
    std::string name; // the device description's name
    ma_device_id deviceId;
    // The plug-in uses it: the name holds the match text exactly (case
    // sensitive) and the identifier text is not empty.
    bool matches;
};

// Every capture device in the library's order; empty when listing fails.
// With `result`, also how the listing went: a failure is not an empty list
// (a service without capture devices lists successfully).
std::vector<CaptureDevice> listCaptureDevices(ma_context* context, ma_result* result = nullptr);

} // namespace DISTRHO
