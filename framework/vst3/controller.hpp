// The edit controller part of a component. It works on the component's own
// plug-in instance, so it has no parameters and no chunk of its own, and it
// keeps nothing of the host: without parameters it never calls the host's
// component handler. It is made and destroyed with the component, and a
// reference to it is one to the component as well, so a host holding only
// the controller keeps both.
#pragma once

#include "host_calls.hpp"
#include "vst3/interfaces.hpp"

namespace DISTRHO {

class Component;

class Controller final : public WrapperObject<vst3::IEditController, vst3::IConnectionPoint> {
public:
    explicit Controller(Component& component) noexcept;

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) noexcept override;
    vst3::tresult terminate() noexcept override;

    // IEditController
    vst3::tresult setComponentState(vst3::IBStream* state) noexcept override;
    vst3::tresult setState(vst3::IBStream* state) noexcept override;
    vst3::tresult getState(vst3::IBStream* state) noexcept override;
    vst3::int32 getParameterCount() noexcept override;
    vst3::tresult getParameterInfo(vst3::int32 paramIndex, vst3::ParameterInfo& info) noexcept override;
    vst3::tresult getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized, vst3::String128 string) noexcept override;
    vst3::tresult getParamValueByString(vst3::ParamID id, vst3::char16* string, vst3::ParamValue& valueNormalized) noexcept override;
    vst3::ParamValue normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue valueNormalized) noexcept override;
    vst3::ParamValue plainParamToNormalized(vst3::ParamID id, vst3::ParamValue plainValue) noexcept override;
    vst3::ParamValue getParamNormalized(vst3::ParamID id) noexcept override;
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) noexcept override;
    vst3::tresult setComponentHandler(vst3::IComponentHandler* handler) noexcept override;
    vst3::IPlugView* createView(vst3::FIDString name) noexcept override;

    // IConnectionPoint: the direct link to the editor's view. The view sends
    // "init" when its editor exists, "close" when it goes, and "state-set"
    // with a key and a value for each change the editor makes.
    vst3::tresult connect(vst3::IConnectionPoint* other) noexcept override;
    vst3::tresult disconnect(vst3::IConnectionPoint* other) noexcept override;
    vst3::tresult notify(vst3::IMessage* message) noexcept override;

    // An editor is connected: linked to a view that has sent "init" and no
    // "close" since.
    bool editorConnected() const noexcept { return editorView_ != nullptr && editorInitialized_; }
    // Tells the connected editor a state's value, as "state-set".
    void sendStateToEditor(const char* key, const char* value) noexcept;

private:
    friend class Component; // which destroys it
    ~Controller();

    Component* const component_;
    // The view's end of the link; the view disconnects before it goes.
    vst3::IConnectionPoint* editorView_ = nullptr;
    bool editorInitialized_ = false;
};

} // namespace DISTRHO
