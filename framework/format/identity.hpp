// How every format shows the plug-in's identity to a host.
#pragma once

#include <cstdint>
#include <string>

namespace DISTRHO {

// "major.minor.micro" of a version packed as the framework packs it
// (d_version): 256 is "0.1.0".
std::string versionText(uint32_t version);

} // namespace DISTRHO
