// The editor's view on Windows. The UI toolkit has no Windows window backend,
// so the controller offers no view: hosts then show the plug-in without an
// editor of its own, and the device follows the saved state or the automatic
// choice of a lone LX-4.
#include "controller.hpp"

namespace DISTRHO {

vst3::IPlugView* Controller::createView(vst3::FIDString) noexcept
{
    return nullptr;
}

} // namespace DISTRHO
