// The editor view a host embeds: creates the editor in a child window of the
// host's window, keeps its idle work running, and links it to the edit
// controller so the editor's state changes reach the plug-in. What differs
// per platform (the window type, the scale factor, what drives the idle
// work) lives in view_host_linux.cpp and view_host_windows.cpp.
#pragma once

#include "host_calls.hpp"
#include "vst3/interfaces.hpp"

#include <memory>

namespace DISTRHO {

class Component;
class Controller;
class UIExporter;

class EditorView final
    : public WrapperObject<vst3::IPlugView, vst3::IConnectionPoint, vst3::IEventHandler, vst3::ITimerHandler> {
public:
    // Links itself with the controller both ways; keeps the controller alive.
    EditorView(Controller* controller, Component* component) noexcept;

    // IPlugView
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) noexcept override;
    vst3::tresult attached(void* parent, vst3::FIDString type) noexcept override;
    vst3::tresult removed() noexcept override;
    vst3::tresult onWheel(float distance) noexcept override;
    vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) noexcept override;
    vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) noexcept override;
    vst3::tresult getSize(vst3::ViewRect* size) noexcept override;
    vst3::tresult onSize(vst3::ViewRect* newSize) noexcept override;
    vst3::tresult onFocus(vst3::TBool state) noexcept override;
    vst3::tresult setFrame(vst3::IPlugFrame* frame) noexcept override;
    vst3::tresult canResize() noexcept override;
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) noexcept override;

    // IConnectionPoint: the controller's end of the link.
    vst3::tresult connect(vst3::IConnectionPoint* other) noexcept override;
    vst3::tresult disconnect(vst3::IConnectionPoint* other) noexcept override;
    vst3::tresult notify(vst3::IMessage* message) noexcept override;

    // The host's run loop (where the platform has one): the window system's
    // connection became readable; the 16 ms tick.
    void onFDIsSet(vst3::FileDescriptor fd) noexcept override;
    void onTimer() noexcept override;

private:
    ~EditorView();

    void sendStateToController(const char* key, const char* value) noexcept;

    // Per platform: the one window type the view takes.
    static const char* platformType() noexcept;
    // Before the editor is made: takes what the platform needs from the host
    // to run it; a refusal ends attaching.
    vst3::tresult connectHost() noexcept;
    // Starts the editor's idle work once it exists; stops it and lets go of
    // what connectHost took.
    void startIdle() noexcept;
    void stopIdle() noexcept;

    Controller* const controller_; // holds a reference
    Component* const component_;   // kept alive by the controller
    vst3::IConnectionPoint* controllerLink_ = nullptr;
    vst3::IPlugFrame* frame_ = nullptr;
    vst3::IRunLoop* runLoop_ = nullptr;
    std::unique_ptr<UIExporter> ui_;
    bool sizeAskedBeforeAttach_ = false;
    bool sizeSetByHost_ = false;
};

} // namespace DISTRHO
