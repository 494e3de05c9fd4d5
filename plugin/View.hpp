// What the capture engine shows: the matching devices, the selection and a
// status line. Plain values; a copy is an independent snapshot.
#pragma once

#include <string>
#include <vector>

namespace DISTRHO {

struct Source {
    std::string id;   // device identifier as the device library reports it
    std::string name; // display name
};

struct View {
    std::vector<Source> sources; // matching devices, in enumeration order
    std::string selectedId;      // empty when nothing is selected
    std::string status;          // empty until the device manager's first cycle
};

} // namespace DISTRHO
