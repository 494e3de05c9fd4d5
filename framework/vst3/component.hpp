// The VST3 component: IComponent and IAudioProcessor of one plug-in instance.
// It owns the instance (created at initialize, destroyed at terminate) and
// answers a query for IEditController with its controller part, which is
// made with it and lives as long as it does.
#pragma once

#include "PluginExporter.hpp"
#include "controller.hpp"
#include "format/plugin_lifecycle.hpp"
#include "host_calls.hpp"
#include "vst3/interfaces.hpp"

#include <atomic>

namespace DISTRHO {

class Component final
    : public WrapperObject<vst3::IComponent, vst3::IAudioProcessor, vst3::IProcessContextRequirements> {
public:
    // Makes its plug-in instance with `create` at every initialize.
    explicit Component(PluginCreator create);

    // IPluginBase
    vst3::tresult initialize(vst3::FUnknown* context) noexcept override;
    vst3::tresult terminate() noexcept override;

    // IComponent
    vst3::tresult getControllerClassId(vst3::TUID classId) noexcept override;
    vst3::tresult setIoMode(vst3::IoMode mode) noexcept override;
    vst3::int32 getBusCount(vst3::MediaType type, vst3::BusDirection dir) noexcept override;
    vst3::tresult getBusInfo(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index, vst3::BusInfo& bus) noexcept override;
    vst3::tresult getRoutingInfo(vst3::RoutingInfo& inInfo, vst3::RoutingInfo& outInfo) noexcept override;
    vst3::tresult activateBus(vst3::MediaType type, vst3::BusDirection dir, vst3::int32 index, vst3::TBool state) noexcept override;
    vst3::tresult setActive(vst3::TBool state) noexcept override;
    vst3::tresult setState(vst3::IBStream* state) noexcept override;
    vst3::tresult getState(vst3::IBStream* state) noexcept override;

    // IAudioProcessor
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs, vst3::int32 numOuts) noexcept override;
    vst3::tresult getBusArrangement(vst3::BusDirection dir, vst3::int32 index, vst3::SpeakerArrangement& arr) noexcept override;
    vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) noexcept override;
    vst3::uint32 getLatencySamples() noexcept override;
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) noexcept override;
    vst3::tresult setProcessing(vst3::TBool state) noexcept override;
    vst3::tresult process(vst3::ProcessData& data) noexcept override;
    vst3::uint32 getTailSamples() noexcept override;

    // IProcessContextRequirements
    vst3::uint32 getProcessContextRequirements() noexcept override;

    // For the controller part, on the host's main thread.
    PluginExporter* plugin() const noexcept { return lifecycle_.plugin(); }
    StateMap& states() noexcept { return lifecycle_.states(); }
    // A pair from the editor: stored, then handed to the plug-in at once.
    vst3::tresult applyStateFromEditor(const char* key, const char* value) noexcept;

private:
    ~Component();

    vst3::FUnknown* partFor(const void* iid) noexcept override;
    vst3::tresult changeActivation(const char* call, bool active) noexcept;

    // The instance, its set-up, its activation and its states; set up on
    // the main thread before processing starts.
    PluginLifecycle lifecycle_;
    // Answers IEditController; goes with the component.
    Controller controller_;

    std::atomic<bool> inputBusEnabled_{true};
    std::atomic<bool> outputBusEnabled_{true};
    std::atomic<vst3::uint32> processMisuseReported_{0};
    std::atomic<vst3::uint32> arrangementRefusalReported_{0};
};

} // namespace DISTRHO
