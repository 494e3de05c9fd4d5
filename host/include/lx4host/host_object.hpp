// The FUnknown half every object the host hands to a plug-in needs: the same
// base the plug-in's own objects use (vst3/com_object.hpp).
#pragma once

#include "vst3/com_object.hpp"

namespace lx4host {

template <class First, class... More>
using HostObject = vst3::ComObject<First, More...>;

} // namespace lx4host
