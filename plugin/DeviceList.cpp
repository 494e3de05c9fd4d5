/*
 * Turns the library's capture device records into the plug-in's own list, keeping their order and
 * marking the devices it may use.
 */
#include "DeviceList.hpp"

#include "DeviceIdentifier.hpp"

#include <cstring>

namespace DISTRHO {

std::vector<CaptureDevice> listCaptureDevices(ma_context* context, ma_result* result)
{
    std::vector<CaptureDevice> devices;
    ma_device_info* captureInfos = nullptr;
    ma_uint32 captureCount = 0;
    const ma_result listed = ma_context_get_devices(context, nullptr, nullptr, &captureInfos, &captureCount);
    if (result != nullptr)
        *result = listed;
    if (listed != MA_SUCCESS)
        return devices;
    devices.reserve(captureCount);
    for (ma_uint32 i = 0; i < captureCount; ++i) {
        // The array belongs to the context and lasts only until its next listing, so everything
        // needed is copied out.
        const ma_device_info& info = captureInfos[i];
        CaptureDevice device;
        device.id = identifierText(info.id);
        // The length is bounded by the field's size, so a name without a terminator is not
        // overrun.
        device.name.assign(info.name, ::strnlen(info.name, sizeof(info.name)));
        device.deviceId = info.id;
        device.matches = !device.id.empty() && device.name.find(kDeviceNameMatch) != std::string::npos;
        devices.push_back(std::move(device));
    }
    return devices;
}

} // namespace DISTRHO
