/*
 * Unpacks a version into dotted text, one byte per number from bits 16, 8 and 0: 0x010203 gives
 * "1.2.3".
 */
#include "format/identity.hpp"

#include <cstdio>

namespace DISTRHO {

std::string versionText(uint32_t version)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d.%d.%d",
                  static_cast<int>((version >> 16) & 0xFF),
                  static_cast<int>((version >> 8) & 0xFF),
                  static_cast<int>(version & 0xFF));
    return text;
}

} // namespace DISTRHO
