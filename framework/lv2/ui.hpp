// The LV2 editor: an X11 UI in the host's window (ui:parent), reaching its
// plug-in directly through the host's instance access, and running from the
// host's idle calls (ui:idleInterface).
#pragma once

#include <lv2/ui/ui.h>

namespace DISTRHO {
namespace lv2 {

const LV2UI_Descriptor* uiDescriptor() noexcept;

} // namespace lv2
} // namespace DISTRHO
