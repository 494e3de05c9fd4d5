/*
 * Gives the host an edit controller without parameters and passes state values between the
 * component and the editor's view. connect stores the view, its "init" message marks the editor as
 * ready, and from then on values flow both ways until "close" or disconnect. Values from the
 * editor go to the component, which applies them to the plug-in; values for the editor leave
 * through sendStateToEditor. The view pointer and the ready flag have no lock, so these calls
 * belong on one thread, the host's main thread.
 */
#include "controller.hpp"

#include "component.hpp"
#include "message.hpp"

#include <cstring>
#include <string>

namespace DISTRHO {

using namespace vst3;

// The stored pointer takes no reference of its own. The controller is a member of the component,
// so a counted reference held here would keep the component alive for good.
Controller::Controller(Component& component) noexcept
    : WrapperObject(static_cast<IComponent&>(component)), component_(&component)
{
}

Controller::~Controller() = default;

tresult Controller::initialize(FUnknown*) noexcept
{
    return kResultOk;
}

tresult Controller::terminate() noexcept
{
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

// The return type has no room for an error code, so 0.0 answers any identifier, here and in the
// next two methods.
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

tresult Controller::setComponentHandler(IComponentHandler*) noexcept
{
    return kResultOk;
}

} // namespace DISTRHO

namespace DISTRHO {

tresult Controller::connect(IConnectionPoint* other) noexcept
{
    if (other == nullptr)
        return refuse(kInvalidArgument, "controller connect", "null connection point");
    // A second view is turned away even if it is the same one, so an existing link is never
    // replaced silently.
    if (editorView_ != nullptr)
        return refuse(kResultFalse, "controller connect", "already connected");
    editorView_ = other;
    // Being linked is not enough: a state loaded between connect and "init" sends the editor
    // nothing.
    editorInitialized_ = false;
    return kResultOk;
}

tresult Controller::disconnect(IConnectionPoint* other) noexcept
{
    // Without the null test, a null argument would match the empty link of an unconnected
    // controller and count as success.
    if (other == nullptr || other != editorView_)
        return refuse(kInvalidArgument, "controller disconnect", "not connected to that point");
    editorView_ = nullptr;
    editorInitialized_ = false;
    return kResultOk;
}

tresult Controller::notify(IMessage* message) noexcept
{
    if (message == nullptr || message->getMessageID() == nullptr)
        return refuse(kInvalidArgument, "controller notify", "null message");
    const char* const id = message->getMessageID();
    // Null before the component's initialize and after its terminate. "init" and "close" still
    // succeed then, while "state-set" is refused.
    PluginExporter* const plugin = component_->plugin();

    if (std::strcmp(id, "init") == 0) {
        if (editorView_ == nullptr)
            return refuse(kResultFalse, "controller notify", "\"init\" without a connected view");
        // Must be set before the loop below, because sendStateToEditor drops everything while the
        // editor does not count as connected.
        editorInitialized_ = true;
        // A new editor learns every state's current value.
        if (plugin != nullptr) {
            try {
                for (auto& entry : component_->states()) {
                    // Also refreshes the component's stored copy, so the map and the new editor
                    // start from the same value.
                    entry.second = plugin->getStateValue(entry.first);
                    sendStateToEditor(entry.first, entry.second);
                }
            } catch (...) {
                return refuse(kOutOfMemory, "controller notify", "out of memory");
            }
        }
        return kResultOk;
    }
    if (std::strcmp(id, "close") == 0) {
        editorInitialized_ = false;
        return kResultOk;
    }
    if (std::strcmp(id, "state-set") == 0) {
        std::string key, value;
        if (!readString(message, "key", key) || !readString(message, "value", value))
            return refuse(kInvalidArgument, "controller notify", "\"state-set\" without a key and a value");
        // Only the key must have content; an empty value is passed on.
        if (key.empty())
            return refuse(kResultFalse, "controller notify", "dropping \"state-set\" with an empty key");
        // Stops late messages, such as a "state-set" that arrives after "close".
        if (!editorConnected())
            return refuse(kResultFalse, "controller notify", "dropping \"state-set\" from an editor that is not connected");
        if (plugin == nullptr)
            return refuse(kNotInitialized, "controller notify", "dropping \"state-set\": no plug-in instance");
        return component_->applyStateFromEditor(key.c_str(), value.c_str());
    }
    return refuse(kResultFalse, "controller notify", "unknown message");
}

void Controller::sendStateToEditor(const char* key, const char* value) noexcept
{
    // Lets callers send without asking first, and ends the sending if the editor closes while a
    // chunk is still being read.
    if (!editorConnected())
        return;
    sendMessage(editorView_, "state-set", {{"key", key}, {"value", value}});
}

} // namespace DISTRHO
