// Identifier texts on Windows: WASAPI identifies a device by a NUL-terminated
// UTF-16 string ("{0.0.1.00000000}.{...}"), which the text holds in UTF-8.
#include "DeviceIdentifier.hpp"

#include "platform/utf.hpp"

#include <cstring>
#include <string>

namespace DISTRHO {

namespace {

constexpr size_t kUnits = sizeof(ma_device_id::wasapi) / sizeof(ma_device_id::wasapi[0]);

} // namespace

// An unpaired surrogate, which no WASAPI identifier holds, becomes U+FFFD.
std::string identifierText(const ma_device_id& id)
{
    std::u16string units;
    for (size_t i = 0; i < kUnits && id.wasapi[i] != 0; ++i)
        units += static_cast<char16_t>(id.wasapi[i]);
    return lx4platform::utf16ToUtf8(units);
}

// A text of up to 64 UTF-16 units, the record's size; shorter ones end in NUL.
// Malformed UTF-8 and a NUL name no device: refused, the record left cleared.
bool identifierRecord(const std::string& text, ma_device_id& id)
{
    std::memset(&id, 0, sizeof(id));
    if (text.find('\0') != std::string::npos || !lx4platform::isValidUtf8(text))
        return false;
    const std::u16string units = lx4platform::utf8ToUtf16(text);
    if (units.size() > kUnits)
        return false;
    for (size_t i = 0; i < units.size(); ++i)
        id.wasapi[i] = static_cast<ma_wchar_win32>(units[i]);
    return true;
}

} // namespace DISTRHO
