/*
 * Tells a plug-in the host's name and declines to create objects for it.
 */
#include "lx4host/host_application.hpp"

namespace lx4host {

RefPtr<HostApplication> HostApplication::create()
{
    return RefPtr<HostApplication>::adopt(new HostApplication());
}

vst3::tresult HostApplication::getName(vst3::String128 name)
{
    if (name == nullptr)
        return vst3::kInvalidArgument;
    // A String128 has room for 128 characters.
    vst3::copyString(name, kName, 128);
    return vst3::kResultOk;
}

vst3::tresult HostApplication::createInstance(vst3::TUID, vst3::TUID, void** obj)
{
    // Leaves no stale pointer for callers that ignore the result.
    if (obj != nullptr)
        *obj = nullptr;
    return vst3::kNotImplemented;
}

} // namespace lx4host
