// The FUnknown half every object the host hands to a plug-in needs: a
// reference count and queryInterface over the interfaces it implements.
#pragma once

#include "lx4host/ref_ptr.hpp"
#include "vst3/interfaces.hpp"

#include <atomic>
#include <type_traits>

namespace lx4host {

// Implements FUnknown for a class deriving from it: the object starts with
// one reference, its creator's, and deletes itself on the last release.
// queryInterface answers FUnknown with the first interface and each listed
// interface with itself; each needs an InterfaceId (ref_ptr.hpp).
template <class First, class... More>
class HostObject : public First, public More... {
public:
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return vst3::kInvalidArgument;
        *obj = nullptr;
        if (!(offer<First>(iid, obj) || ... || offer<More>(iid, obj)))
            return vst3::kNoInterface;
        addRef();
        return vst3::kResultOk;
    }

    vst3::uint32 addRef() override { return ++references_; }

    vst3::uint32 release() override
    {
        const vst3::uint32 remaining = --references_;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    // References currently held, including the caller's: lets tests see
    // whether a plug-in kept the object.
    vst3::uint32 referenceCount() const noexcept { return references_.load(); }

protected:
    HostObject() = default;
    virtual ~HostObject() = default;

private:
    template <class Interface>
    bool offer(const vst3::TUID iid, void** obj)
    {
        const bool asked = vst3::uidEquals(iid, InterfaceId<Interface>::value) ||
                           (std::is_same_v<Interface, First> && vst3::uidEquals(iid, vst3::iid::FUnknown));
        if (asked)
            *obj = static_cast<Interface*>(this);
        return asked;
    }

    std::atomic<vst3::uint32> references_{1};
};

} // namespace lx4host
