// How every host-facing entry of the wrapper answers misuse: one diagnostic
// line through d_stderr2 and a VST3 result code. Entries are noexcept, so
// nothing thrown inside the module ever reaches the host.
#pragma once

#include "format/refusal.hpp"
#include "vst3/com_object.hpp"
#include "vst3/interfaces.hpp"

#include <atomic>

namespace DISTRHO {

inline vst3::tresult refuse(vst3::tresult code, const char* call, const char* reason) noexcept
{
    reportRefusal(call, reason);
    return code;
}

// Reported once per kind of refusal (format/refusal.hpp).
inline vst3::tresult refuseOnce(std::atomic<vst3::uint32>& reported, vst3::uint32 kind, vst3::tresult code,
                                const char* call, const char* reason) noexcept
{
    reportRefusalOnce(reported, kind, call, reason);
    return code;
}

// The base of the wrapper's objects: the shared FUnknown, which reports a
// host's null pointers to queryInterface like every other refusal.
template <class First, class... More>
class WrapperObject : public vst3::ComObject<First, More...> {
protected:
    using vst3::ComObject<First, More...>::ComObject;

private:
    void refusedNullPointer(const char* what) const noexcept override { refuse(vst3::kInvalidArgument, "queryInterface", what); }
};

// Points a counted slot at `value` (or at nothing), keeping one reference to
// what it points at.
template <class Interface>
void replaceReference(Interface*& slot, Interface* value) noexcept
{
    if (value != nullptr)
        value->addRef();
    if (slot != nullptr)
        slot->release();
    slot = value;
}

} // namespace DISTRHO
