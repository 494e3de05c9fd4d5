// The host context handed to IPluginBase::initialize.
#pragma once

#include "lx4host/host_object.hpp"
#include "lx4host/ref_ptr.hpp"
#include "vst3/interfaces.hpp"

namespace lx4host {

// Answers FUnknown and IHostApplication. It creates no objects for the
// plug-in: createInstance answers kNotImplemented.
class HostApplication final : public HostObject<vst3::IHostApplication> {
public:
    static constexpr const char* kName = "lx4-host";

    static RefPtr<HostApplication> create();

    vst3::tresult getName(vst3::String128 name) override;
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

private:
    HostApplication() = default;
    ~HostApplication() override = default;
};

} // namespace lx4host
