// The FUnknown half of every VST3 object we implement, in the plug-in and in
// the host library alike: a reference count and queryInterface over the
// interfaces the object lists.
#pragma once

#include "vst3/interfaces.hpp"

#include <atomic>
#include <type_traits>

namespace vst3 {

// Implements FUnknown for a class deriving from it. The object starts with
// one reference, its creator's, and deletes itself on the last release.
// queryInterface answers FUnknown with the first interface, each listed
// interface and every interface that one extends with itself, and an
// interface partFor names with that part; anything else is kNoInterface.
// A null object pointer or interface identifier is kInvalidArgument.
// Whatever fails leaves *obj null.
//
// A part of another object (made with the owner's FUnknown) counts its own
// references too, but its life is its owner's: each reference to the part
// is one on the owner as well, and the owner deletes the part with itself.
// This lets a host hold the part alone and still keep the whole alive.
template <class First, class... More>
class ComObject : public First, public More... {
public:
    tresult queryInterface(const TUID iid, void** obj) noexcept final
    {
        if (obj == nullptr) {
            refusedNullPointer("null object pointer");
            return kInvalidArgument;
        }
        *obj = nullptr;
        if (iid == nullptr) {
            refusedNullPointer("null interface identifier");
            return kInvalidArgument;
        }
        if ((offer<First>(iid, obj) || ... || offer<More>(iid, obj))) {
            addRef();
            return kResultOk;
        }
        if (FUnknown* const part = partFor(iid)) {
            part->addRef();
            *obj = part;
            return kResultOk;
        }
        return kNoInterface;
    }

    uint32 addRef() noexcept final
    {
        const uint32 held = ++references_;
        if (owner_ != nullptr)
            owner_->addRef();
        return held;
    }

    uint32 release() noexcept final
    {
        const uint32 remaining = --references_;
        if (owner_ != nullptr)
            owner_->release(); // may delete the owner, and this part with it
        else if (remaining == 0)
            delete this;
        return remaining;
    }

    // References currently held to this object, including the caller's:
    // lets tests see whether someone kept it.
    uint32 referenceCount() const noexcept { return references_.load(); }

    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

protected:
    ComObject() noexcept = default;
    // A part of owner: nobody holds it yet, and the owner destroys it.
    explicit ComObject(FUnknown& owner) noexcept : owner_(&owner), references_(0) {}
    virtual ~ComObject() = default;

    // Told of a query refused for a null pointer, to report the caller's
    // mistake where that is wanted.
    virtual void refusedNullPointer(const char* what) const noexcept { static_cast<void>(what); }

    // An interface this object answers with another, such as a part of it:
    // the interface pointer (it begins with its FUnknown) or null. Asked only
    // for what the object does not list, and must not create anything.
    virtual FUnknown* partFor(const void* iid) noexcept
    {
        static_cast<void>(iid);
        return nullptr;
    }

private:
    // Interface itself or one of the interfaces it extends, FUnknown aside.
    template <class Interface>
    static bool implements(const void* iid) noexcept
    {
        if constexpr (std::is_same_v<Interface, FUnknown>)
            return false;
        else
            return uidEquals(iid, InterfaceId<Interface>::value) ||
                   implements<typename InterfaceId<Interface>::Parent>(iid);
    }

    template <class Interface>
    bool offer(const void* iid, void** obj) noexcept
    {
        const bool asked = implements<Interface>(iid) ||
                           (std::is_same_v<Interface, First> && uidEquals(iid, vst3::iid::FUnknown));
        if (asked)
            *obj = static_cast<Interface*>(this);
        return asked;
    }

    FUnknown* const owner_ = nullptr;
    std::atomic<uint32> references_{1};
};

} // namespace vst3
