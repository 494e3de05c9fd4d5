#include "lx4host/host_application.hpp"

namespace lx4host {

RefPtr<HostApplication> HostApplication::create()
{
    return RefPtr<HostApplication>::adopt(new HostApplication());
}

vst3::tresult HostApplication::queryInterface(const vst3::TUID iid, void** obj)
{
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    if (vst3::uidEquals(iid, vst3::iid::FUnknown) || vst3::uidEquals(iid, vst3::iid::IHostApplication)) {
        addRef();
        *obj = static_cast<vst3::IHostApplication*>(this);
        return vst3::kResultOk;
    }
    *obj = nullptr;
    return vst3::kNoInterface;
}

vst3::uint32 HostApplication::addRef()
{
    return ++references_;
}

vst3::uint32 HostApplication::release()
{
    const vst3::uint32 remaining = --references_;
    if (remaining == 0)
        delete this;
    return remaining;
}

vst3::tresult HostApplication::getName(vst3::String128 name)
{
    if (name == nullptr)
        return vst3::kInvalidArgument;
    vst3::copyString(name, kName, 128);
    return vst3::kResultOk;
}

vst3::tresult HostApplication::createInstance(vst3::TUID, vst3::TUID, void** obj)
{
    if (obj != nullptr)
        *obj = nullptr;
    return vst3::kNotImplemented;
}

} // namespace lx4host
