// Identifier texts on Linux and macOS: PulseAudio and Core Audio identify a
// device by a NUL-terminated byte string, taken as it is.
#include "DeviceIdentifier.hpp"

#include <cstring>

namespace DISTRHO {

std::string identifierText(const ma_device_id& id)
{
    const char* bytes = reinterpret_cast<const char*>(&id);
    return std::string(bytes, ::strnlen(bytes, sizeof(id)));
}

bool identifierRecord(const std::string& text, ma_device_id& id)
{
    std::memset(&id, 0, sizeof(id));
    if (text.size() > sizeof(id) || text.find('\0') != std::string::npos)
        return false;
    std::memcpy(&id, text.data(), text.size());
    return true;
}

} // namespace DISTRHO
