#include "controller.hpp"

#include "component.hpp"

namespace DISTRHO {

using namespace vst3;

namespace {

template <class Interface>
void replaceReference(Interface*& slot, Interface* value) noexcept
{
    if (value != nullptr)
        value->addRef();
    if (slot != nullptr)
        slot->release();
    slot = value;
}

} // namespace

Controller::Controller(Component* component) noexcept : component_(component)
{
    component_->addRef();
}

Controller::~Controller()
{
    replaceReference<IComponentHandler>(componentHandler_, nullptr);
    replaceReference<FUnknown>(hostContext_, nullptr);
    component_->controllerDestroyed(this);
    component_->release();
}

tresult Controller::queryInterface(const TUID iid, void** obj) noexcept
{
    if (obj == nullptr)
        return refuse(kInvalidArgument, "controller queryInterface", "null object pointer");
    *obj = nullptr;
    if (iid == nullptr)
        return refuse(kInvalidArgument, "controller queryInterface", "null interface identifier");
    if (uidEquals(iid, iid::FUnknown) || uidEquals(iid, iid::IPluginBase) || uidEquals(iid, iid::IEditController)) {
        addRef();
        *obj = static_cast<IEditController*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

uint32 Controller::addRef() noexcept
{
    return refs_.increment();
}

uint32 Controller::release() noexcept
{
    const uint32 remaining = refs_.decrement();
    if (remaining == 0)
        delete this;
    return remaining;
}

tresult Controller::initialize(FUnknown* context) noexcept
{
    replaceReference(hostContext_, context);
    return kResultOk;
}

tresult Controller::terminate() noexcept
{
    replaceReference<IComponentHandler>(componentHandler_, nullptr);
    replaceReference<FUnknown>(hostContext_, nullptr);
    return kResultOk;
}

tresult Controller::setComponentState(IBStream*) noexcept
{
    // The component already applied the state to the same plug-in instance.
    return kResultOk;
}

tresult Controller::setState(IBStream*) noexcept
{
    return kNotImplemented;
}

tresult Controller::getState(IBStream*) noexcept
{
    return kNotImplemented;
}

int32 Controller::getParameterCount() noexcept
{
    return 0;
}

tresult Controller::getParameterInfo(int32, ParameterInfo&) noexcept
{
    return refuse(kInvalidArgument, "getParameterInfo", "the plug-in has no parameters");
}

tresult Controller::getParamStringByValue(ParamID, ParamValue, String128) noexcept
{
    return refuse(kInvalidArgument, "getParamStringByValue", "the plug-in has no parameters");
}

tresult Controller::getParamValueByString(ParamID, char16*, ParamValue&) noexcept
{
    return refuse(kInvalidArgument, "getParamValueByString", "the plug-in has no parameters");
}

ParamValue Controller::normalizedParamToPlain(ParamID, ParamValue) noexcept
{
    return 0.0;
}

ParamValue Controller::plainParamToNormalized(ParamID, ParamValue) noexcept
{
    return 0.0;
}

ParamValue Controller::getParamNormalized(ParamID) noexcept
{
    return 0.0;
}

tresult Controller::setParamNormalized(ParamID, ParamValue) noexcept
{
    return refuse(kInvalidArgument, "setParamNormalized", "the plug-in has no parameters");
}

tresult Controller::setComponentHandler(IComponentHandler* handler) noexcept
{
    replaceReference(componentHandler_, handler);
    return kResultOk;
}

IPlugView* Controller::createView(FIDString) noexcept
{
    // No editor view yet.
    return nullptr;
}

} // namespace DISTRHO
