// One plug-in instance as a host runs it: component, audio processor and edit
// controller, created, initialised, connected and torn down in host order.
#pragma once

#include "lx4host/module.hpp"
#include "lx4host/ref_ptr.hpp"
#include "vst3/interfaces.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lx4host {

struct InstanceOptions {
    vst3::int32 classIndex = 0;
    // With a separate controller object, connect the two IConnectionPoints
    // both ways (when both offer one), as hosts do.
    bool connectComponentAndController = true;
    // With a separate controller object, hand it the component's state
    // (IComponent::getState, then IEditController::setComponentState).
    bool syncControllerWithComponentState = true;
};

// A plug-in call that did not answer kResultOk during shutdown.
struct FailedCall {
    std::string call;
    vst3::tresult result;
};

// ProcessData for one stereo input bus and one stereo output bus, 32-bit, no
// events, no parameter changes, no process context. It points into itself,
// so it is neither copied nor moved. Every field stays writable for tests.
class StereoProcessData {
public:
    StereoProcessData(float* const inputs[2], float* const outputs[2], vst3::int32 numFrames,
                      vst3::int32 processMode = vst3::kRealtime);

    StereoProcessData(const StereoProcessData&) = delete;
    StereoProcessData& operator=(const StereoProcessData&) = delete;

    vst3::ProcessData& data() noexcept { return data_; }
    vst3::AudioBusBuffers& inputBus() noexcept { return inputBus_; }
    vst3::AudioBusBuffers& outputBus() noexcept { return outputBus_; }

private:
    float* inputChannels_[2];
    float* outputChannels_[2];
    vst3::AudioBusBuffers inputBus_{};
    vst3::AudioBusBuffers outputBus_{};
    vst3::ProcessData data_{};
};

class PluginInstance {
public:
    // Creates class options.classIndex from the module's factory. A null host
    // context means a fresh HostApplication. Throws Error or PluginCallError.
    // The instance keeps the module loaded for as long as it lives.
    explicit PluginInstance(std::shared_ptr<Module> module, vst3::FUnknown* hostContext = nullptr,
                            InstanceOptions options = {});

    // The same from a bare factory; the caller keeps its module loaded.
    PluginInstance(vst3::IPluginFactory* factory, vst3::FUnknown* hostContext, InstanceOptions options = {});

    // Runs shutdown() if it has not run yet, ignoring what it reports.
    ~PluginInstance();

    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // --- Raw access: null where the plug-in offers nothing.
    vst3::IPluginFactory* factory() const noexcept { return factory_.get(); }
    vst3::FUnknown* hostContext() const noexcept { return hostContext_.get(); }
    vst3::IComponent* component() const noexcept { return component_.get(); }
    vst3::IAudioProcessor* processor() const noexcept { return processor_.get(); }
    vst3::IEditController* controller() const noexcept { return controller_.get(); }

    const vst3::Uid& classId() const noexcept { return classId_; }
    // Set when IComponent::getControllerClassId answered kResultOk.
    bool hasControllerClassId() const noexcept { return hasControllerClassId_; }
    const vst3::Uid& controllerClassId() const noexcept { return controllerClassId_; }
    vst3::tresult controllerClassIdResult() const noexcept { return controllerClassIdResult_; }
    // True when the component answered IEditController itself.
    bool controllerIsComponent() const noexcept { return controllerIsComponent_; }
    bool componentAndControllerConnected() const noexcept { return componentConnected_ && controllerConnected_; }

    // --- State, as a host saves and restores it in a project.
    // The component's chunk (IComponent::getState); throws PluginCallError.
    std::vector<std::uint8_t> saveState();
    // IComponent::setState with the chunk, then the chunk to a separate
    // controller (IEditController::setComponentState), as hosts do when they
    // load a project; throws PluginCallError naming the call that failed.
    void loadState(const std::vector<std::uint8_t>& chunk);

    // --- Processing. Each returns the plug-in's answer. Set-up and switching
    // on are recorded only when it is kResultOk; switching off always is.
    vst3::tresult setupProcessing(double sampleRate, vst3::int32 maxSamplesPerBlock,
                                  vst3::int32 processMode = vst3::kRealtime,
                                  vst3::int32 symbolicSampleSize = vst3::kSample32);
    vst3::tresult setActive(bool active);
    vst3::tresult setProcessing(bool processing);

    // setupProcessing (realtime, 32-bit), setActive(true), setProcessing(true);
    // throws PluginCallError naming the first call that failed.
    void start(double sampleRate, vst3::int32 maxSamplesPerBlock);
    // setProcessing(false), setActive(false) for whatever is on; throws likewise.
    void stop();

    bool hasProcessSetup() const noexcept { return hasProcessSetup_; }
    const vst3::ProcessSetup& processSetup() const noexcept { return processSetup_; }
    bool isActive() const noexcept { return active_; }
    bool isProcessing() const noexcept { return processing_; }

    // One block of numFrames (0 up to the set-up maximum) through a stereo
    // bus pair. Needs a 32-bit setupProcessing first; throws std::logic_error
    // for host-side misuse, returns the plug-in's answer otherwise.
    vst3::tresult processStereo(float* const inputs[2], float* const outputs[2], vst3::int32 numFrames,
                                vst3::uint64 inputSilenceFlags = 0);
    vst3::uint64 lastOutputSilenceFlags() const noexcept { return lastOutputSilenceFlags_; }

    // Host-order teardown: setProcessing(false) and setActive(false) if on,
    // disconnect, controller terminate and release, component terminate and
    // release. A controller that is the component itself is not terminated
    // twice. Returns the calls that did not answer kResultOk. Idempotent.
    std::vector<FailedCall> shutdown();
    bool isShutDown() const noexcept { return shutDown_; }

private:
    void create(InstanceOptions options);
    void createController();
    void connectComponentAndController();
    void syncControllerWithComponentState();

    std::shared_ptr<Module> module_;
    RefPtr<vst3::IPluginFactory> factory_;
    RefPtr<vst3::FUnknown> hostContext_;

    vst3::Uid classId_{};
    vst3::Uid controllerClassId_{};
    bool hasControllerClassId_ = false;
    vst3::tresult controllerClassIdResult_ = vst3::kNotInitialized;

    RefPtr<vst3::IComponent> component_;
    RefPtr<vst3::IAudioProcessor> processor_;
    RefPtr<vst3::IEditController> controller_;
    RefPtr<vst3::IConnectionPoint> componentConnection_;
    RefPtr<vst3::IConnectionPoint> controllerConnection_;

    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool controllerIsComponent_ = false;
    bool componentConnected_ = false;
    bool controllerConnected_ = false;
    bool hasProcessSetup_ = false;
    vst3::ProcessSetup processSetup_{};
    bool active_ = false;
    bool processing_ = false;
    bool shutDown_ = false;
    vst3::uint64 lastOutputSilenceFlags_ = 0;
};

} // namespace lx4host
