// The host context handed to IPluginBase::initialize.
#pragma once

#include "lx4host/ref_ptr.hpp"
#include "vst3/interfaces.hpp"

#include <atomic>

namespace lx4host {

// Answers FUnknown and IHostApplication. It creates no objects for the
// plug-in: createInstance answers kNotImplemented.
class HostApplication final : public vst3::IHostApplication {
public:
    static constexpr const char* kName = "lx4-host";

    static RefPtr<HostApplication> create();

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    vst3::uint32 addRef() override;
    vst3::uint32 release() override;

    vst3::tresult getName(vst3::String128 name) override;
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override;

    // References currently held, including the caller's: lets tests see
    // whether a plug-in kept the context after terminate.
    vst3::uint32 referenceCount() const noexcept { return references_.load(); }

private:
    HostApplication() = default;
    ~HostApplication() = default;

    std::atomic<vst3::uint32> references_{1};
};

} // namespace lx4host
