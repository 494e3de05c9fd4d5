// Owning pointer for reference-counted VST3 objects, and typed queryInterface.
#pragma once

#include "vst3/interfaces.hpp"

#include <utility>

namespace lx4host {

template <class Interface>
class RefPtr {
public:
    RefPtr() noexcept = default;
    RefPtr(std::nullptr_t) noexcept {}

    // Takes over a reference the caller already owns (createInstance, queryInterface).
    static RefPtr adopt(Interface* object) noexcept
    {
        RefPtr pointer;
        pointer.object_ = object;
        return pointer;
    }

    // Adds a reference of its own.
    static RefPtr share(Interface* object) noexcept
    {
        if (object != nullptr)
            object->addRef();
        return adopt(object);
    }

    RefPtr(const RefPtr& other) noexcept : object_(other.object_)
    {
        if (object_ != nullptr)
            object_->addRef();
    }

    RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}

    RefPtr& operator=(RefPtr other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }

    ~RefPtr() { reset(); }

    void reset() noexcept
    {
        if (Interface* object = std::exchange(object_, nullptr))
            object->release();
    }

    // Gives up ownership without releasing.
    Interface* detach() noexcept { return std::exchange(object_, nullptr); }

    Interface* get() const noexcept { return object_; }
    Interface* operator->() const noexcept { return object_; }
    Interface& operator*() const noexcept { return *object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    Interface* object_ = nullptr;
};

// Each interface type's identifier, for the typed queryInterface.
using vst3::InterfaceId;

// Asks object for Interface; also hands back the plug-in's answer so callers
// can tell "not offered" from a misbehaving queryInterface.
template <class Interface>
RefPtr<Interface> queryInterface(vst3::FUnknown* object, vst3::tresult* answer = nullptr)
{
    vst3::tresult result = vst3::kNoInterface;
    void* found = nullptr;
    if (object != nullptr)
        result = object->queryInterface(vst3::uidChars(InterfaceId<Interface>::value), &found);
    if (answer != nullptr)
        *answer = result;
    // A non-null pointer with a failing answer is a plug-in bug; trusting
    // neither half avoids releasing something we may not own.
    if (result != vst3::kResultOk || found == nullptr)
        return {};
    return RefPtr<Interface>::adopt(static_cast<Interface*>(found));
}

} // namespace lx4host
