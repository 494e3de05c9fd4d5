/*
 * Creates a plug-in's component and, where there is one, its edit controller, then drives them
 * through state transfer, processing and teardown. Construction goes through create, which records
 * each completed step in a flag; shutdown reads those flags to undo just what was done, whether it
 * is called by the user, by the destructor or after a failed construction. Processing needs
 * setupProcessing, setActive and setProcessing in that order, which start performs and stop takes
 * back. Plug-in failures surface as thrown errors, as returned result codes or, during shutdown,
 * as a list.
 */
#include "lx4host/plugin_instance.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/host_application.hpp"
#include "lx4host/memory_stream.hpp"

#include <cstring>
#include <stdexcept>

namespace lx4host {

// Describes one block with a stereo input bus and a stereo output bus. Only the channel pointers
// are copied; the samples stay in the caller's buffers, which must outlive the block. The bus and
// data structures point at members of this same object, so a memberwise copy would still refer to
// the original.
StereoProcessData::StereoProcessData(float* const inputs[2], float* const outputs[2], vst3::int32 numFrames,
                                     vst3::int32 processMode)
    : inputChannels_{inputs[0], inputs[1]}, outputChannels_{outputs[0], outputs[1]}
{
    inputBus_.numChannels = 2;
    inputBus_.silenceFlags = 0;
    inputBus_.channelBuffers32 = inputChannels_;
    outputBus_.numChannels = 2;
    outputBus_.silenceFlags = 0;
    outputBus_.channelBuffers32 = outputChannels_;

    data_.processMode = processMode;
    data_.symbolicSampleSize = vst3::kSample32;
    data_.numSamples = numFrames;
    data_.numInputs = 1;
    data_.numOutputs = 1;
    data_.inputs = &inputBus_;
    data_.outputs = &outputBus_;
    // Null tells the plug-in that this block brings no parameter changes, events or transport
    // information.
    data_.inputParameterChanges = nullptr;
    data_.outputParameterChanges = nullptr;
    data_.inputEvents = nullptr;
    data_.outputEvents = nullptr;
    data_.processContext = nullptr;
}

PluginInstance::PluginInstance(std::shared_ptr<Module> module, vst3::FUnknown* hostContext, InstanceOptions options)
    : module_(std::move(module))
{
    if (!module_)
        throw Error("no module to create a plug-in instance from");
    // module_ is held next to the factory so that the plug-in's code stays mapped while objects
    // created from it are alive.
    factory_ = RefPtr<vst3::IPluginFactory>::share(module_->factory());
    hostContext_ = RefPtr<vst3::FUnknown>::share(hostContext);
    create(options);
}

// No module is held on this path, so the caller must keep the code behind the factory loaded until
// the instance is shut down.
PluginInstance::PluginInstance(vst3::IPluginFactory* factory, vst3::FUnknown* hostContext, InstanceOptions options)
{
    factory_ = RefPtr<vst3::IPluginFactory>::share(factory);
    hostContext_ = RefPtr<vst3::FUnknown>::share(hostContext);
    create(options);
}

PluginInstance::~PluginInstance()
{
    // The list of failures is dropped here; a caller who wants it has to call shutdown before
    // destruction.
    shutdown();
}

void PluginInstance::create(InstanceOptions options)
{
    if (!factory_)
        throw Error("no plug-in factory to create an instance from");
    // detach gives up the reference and adopt takes it over, so the count stays balanced while the
    // pointer changes to the FUnknown type.
    if (!hostContext_)
        hostContext_ = RefPtr<vst3::FUnknown>::adopt(HostApplication::create().detach());

    try {
        const std::string classText = "class " + std::to_string(options.classIndex);
        vst3::PClassInfo info{};
        requireOk(factory_->getClassInfo(options.classIndex, &info), "IPluginFactory::getClassInfo(" + classText + ")");
        std::memcpy(classId_.bytes, info.cid, sizeof(classId_.bytes));

        void* object = nullptr;
        const std::string createCall = "IPluginFactory::createInstance(" + classText + ", IComponent)";
        requireOk(factory_->createInstance(info.cid, vst3::uidChars(vst3::iid::IComponent), &object), createCall);
        if (object == nullptr)
            throw Error(createCall + " returned kResultOk (0) but no object");
        // createInstance returns an object whose reference already belongs to the caller, hence
        // adopt and not share. The cast from void* is valid because IComponent was the interface
        // asked for.
        component_ = RefPtr<vst3::IComponent>::adopt(static_cast<vst3::IComponent*>(object));

        requireOk(component_->initialize(hostContext_.get()), "IComponent::initialize");
        // Set only after success, since shutdown must not terminate a component that was never
        // initialised.
        componentInitialized_ = true;

        vst3::tresult answer = vst3::kNoInterface;
        processor_ = queryInterface<vst3::IAudioProcessor>(component_.get(), &answer);
        if (!processor_)
            throw Error("the component does not offer IAudioProcessor (queryInterface returned " +
                        resultName(answer) + ")");

        createController();
        // When one object plays both roles there is nothing to connect, and its controller half
        // already sees the component's state.
        if (controller_ && !controllerIsComponent_) {
            if (options.connectComponentAndController)
                connectComponentAndController();
            if (options.syncControllerWithComponentState)
                syncControllerWithComponentState();
        }
    } catch (...) {
        // A destructor does not run for an object whose constructor throws, so the partly built
        // instance is taken down here.
        shutdown();
        throw;
    }
}

// Ends in one of three ways: the component itself is the controller, a separate controller is
// created from the class id the component names, or there is none and controller_ stays empty.
// Only the separate one gets its own initialize call.
void PluginInstance::createController()
{
    vst3::TUID controllerClass{};
    // A result other than kResultOk is not an error at this point; it is kept and means that no
    // separate class can be created.
    controllerClassIdResult_ = component_->getControllerClassId(controllerClass);
    hasControllerClassId_ = controllerClassIdResult_ == vst3::kResultOk;
    if (hasControllerClassId_)
        std::memcpy(controllerClassId_.bytes, controllerClass, sizeof(controllerClassId_.bytes));

    controller_ = queryInterface<vst3::IEditController>(component_.get());
    if (controller_) {
        // One object: IComponent::initialize already initialised the controller half.
        controllerIsComponent_ = true;
        // controllerInitialized_ stays false here, so shutdown terminates the shared object once,
        // as the component.
        return;
    }
    if (!hasControllerClassId_)
        return; // an effect without an edit controller

    void* object = nullptr;
    const std::string createCall = "IPluginFactory::createInstance(controller class, IEditController)";
    requireOk(factory_->createInstance(controllerClass, vst3::uidChars(vst3::iid::IEditController), &object),
              createCall);
    if (object == nullptr)
        throw Error(createCall + " returned kResultOk (0) but no object");
    controller_ = RefPtr<vst3::IEditController>::adopt(static_cast<vst3::IEditController*>(object));

    requireOk(controller_->initialize(hostContext_.get()), "IEditController::initialize");
    controllerInitialized_ = true;
}

void PluginInstance::connectComponentAndController()
{
    auto componentConnection = queryInterface<vst3::IConnectionPoint>(component_.get());
    auto controllerConnection = queryInterface<vst3::IConnectionPoint>(controller_.get());
    // Connecting is optional: if either half lacks IConnectionPoint, both members stay empty and
    // no error is raised.
    if (!componentConnection || !controllerConnection)
        return;
    componentConnection_ = componentConnection;
    controllerConnection_ = controllerConnection;

    requireOk(componentConnection_->connect(controllerConnection_.get()),
              "IConnectionPoint::connect(component to controller)");
    // Each direction has its own flag, so if the second connect fails, shutdown undoes the first
    // alone.
    componentConnected_ = true;
    requireOk(controllerConnection_->connect(componentConnection_.get()),
              "IConnectionPoint::connect(controller to component)");
    controllerConnected_ = true;
}

void PluginInstance::syncControllerWithComponentState()
{
    auto state = MemoryStream::create();
    const vst3::tresult saved = component_->getState(state.get());
    // kNotImplemented is a plug-in saying it has no state: nothing to hand on.
    if (saved == vst3::kNotImplemented)
        return;
    requireOk(saved, "IComponent::getState");
    // Writing left the position at the end of the data; without this the controller would start
    // reading there.
    state->rewind();
    const vst3::tresult loaded = controller_->setComponentState(state.get());
    if (loaded != vst3::kNotImplemented)
        requireOk(loaded, "IEditController::setComponentState");
}

std::vector<std::uint8_t> PluginInstance::saveState()
{
    if (!component_)
        throw std::logic_error("saveState on an instance that is shut down");
    auto state = MemoryStream::create();
    // Here kNotImplemented gets no exemption, unlike in syncControllerWithComponentState.
    requireOk(component_->getState(state.get()), "IComponent::getState");
    return state->bytes();
}

void PluginInstance::loadState(const std::vector<std::uint8_t>& chunk)
{
    if (!component_)
        throw std::logic_error("loadState on an instance that is shut down");
    auto state = MemoryStream::create(chunk);
    // The component goes first; if it refuses the state, the throw leaves the controller
    // untouched.
    requireOk(component_->setState(state.get()), "IComponent::setState");
    // A combined object has just received the state through setState.
    if (controllerIsComponent_ || !controller_)
        return;
    // The component has read from this stream, so it goes back to the first byte for the
    // controller.
    state->rewind();
    const vst3::tresult loaded = controller_->setComponentState(state.get());
    if (loaded != vst3::kNotImplemented)
        requireOk(loaded, "IEditController::setComponentState");
}

vst3::tresult PluginInstance::setupProcessing(double sampleRate, vst3::int32 maxSamplesPerBlock,
                                              vst3::int32 processMode, vst3::int32 symbolicSampleSize)
{
    if (!processor_)
        throw std::logic_error("setupProcessing on an instance that is shut down");
    vst3::ProcessSetup setup{};
    setup.processMode = processMode;
    setup.symbolicSampleSize = symbolicSampleSize;
    setup.maxSamplesPerBlock = maxSamplesPerBlock;
    setup.sampleRate = sampleRate;
    const vst3::tresult result = processor_->setupProcessing(setup);
    // A refused setup leaves the previous one in place, and processStereo goes on checking against
    // that.
    if (result == vst3::kResultOk) {
        processSetup_ = setup;
        hasProcessSetup_ = true;
    }
    return result;
}

// Switching on counts only once the plug-in agreed; switching off counts
// whatever it answered, since there is nothing better to assume.
vst3::tresult PluginInstance::setActive(bool active)
{
    if (!component_)
        throw std::logic_error("setActive on an instance that is shut down");
    const vst3::tresult result = component_->setActive(active ? 1 : 0);
    active_ = active && result == vst3::kResultOk;
    return result;
}

vst3::tresult PluginInstance::setProcessing(bool processing)
{
    if (!processor_)
        throw std::logic_error("setProcessing on an instance that is shut down");
    const vst3::tresult result = processor_->setProcessing(processing ? 1 : 0);
    processing_ = processing && result == vst3::kResultOk;
    return result;
}

// VST3 expects the setup while the component is inactive, then activation, then processing. The
// first refusal throws without undoing earlier steps, but active_ remembers them, so stop or
// shutdown can still take them back.
void PluginInstance::start(double sampleRate, vst3::int32 maxSamplesPerBlock)
{
    requireOk(setupProcessing(sampleRate, maxSamplesPerBlock), "IAudioProcessor::setupProcessing");
    requireOk(setActive(true), "IComponent::setActive(true)");
    requireOk(setProcessing(true), "IAudioProcessor::setProcessing(true)");
}

// Undoes start in reverse order and skips what is not switched on, so a repeated call does
// nothing. Both calls are made before either result is checked; otherwise a refused
// setProcessing(false) would leave the component active. If both fail, only the first is reported.
void PluginInstance::stop()
{
    vst3::tresult processingResult = vst3::kResultOk;
    vst3::tresult activeResult = vst3::kResultOk;
    if (processing_)
        processingResult = setProcessing(false);
    if (active_)
        activeResult = setActive(false);
    requireOk(processingResult, "IAudioProcessor::setProcessing(false)");
    requireOk(activeResult, "IComponent::setActive(false)");
}

vst3::tresult PluginInstance::processStereo(float* const inputs[2], float* const outputs[2], vst3::int32 numFrames,
                                            vst3::uint64 inputSilenceFlags)
{
    if (!processor_)
        throw std::logic_error("processStereo on an instance that is shut down");
    if (!hasProcessSetup_)
        throw std::logic_error("processStereo needs a successful setupProcessing first");
    // StereoProcessData fills in 32-bit channel pointers and declares kSample32, so the setup must
    // agree with that.
    if (processSetup_.symbolicSampleSize != vst3::kSample32)
        throw std::logic_error("processStereo handles 32-bit samples only");
    // With a maximum of 512, blocks of 0 to 512 frames pass and 513 throws, because the plug-in
    // was told to prepare for no more than 512.
    if (numFrames < 0 || numFrames > processSetup_.maxSamplesPerBlock)
        throw std::invalid_argument("processStereo: " + std::to_string(numFrames) + " frames is outside 0.." +
                                    std::to_string(processSetup_.maxSamplesPerBlock));
    if (inputs == nullptr || outputs == nullptr || inputs[0] == nullptr || inputs[1] == nullptr ||
        outputs[0] == nullptr || outputs[1] == nullptr)
        throw std::invalid_argument("processStereo needs two input and two output channel buffers");

    StereoProcessData block(inputs, outputs, numFrames, processSetup_.processMode);
    // Bit n stands for channel n, so a value of 3 marks both inputs as silent.
    block.inputBus().silenceFlags = inputSilenceFlags;
    const vst3::tresult result = processor_->process(block.data());
    // Taken over whatever process returned. The constructor set these flags to 0, so a plug-in
    // that leaves them alone reports no silent channel.
    lastOutputSilenceFlags_ = block.outputBus().silenceFlags;
    return result;
}

// Takes everything down in the reverse order of creation and carries on after a failing call, so
// one refusal cannot keep later objects alive. The failures come back in call order; a second call
// returns an empty list.
std::vector<FailedCall> PluginInstance::shutdown()
{
    std::vector<FailedCall> failures;
    if (shutDown_)
        return failures;
    // Set before the first call into the plug-in, so a nested or repeated shutdown returns at
    // once.
    shutDown_ = true;

    const auto note = [&failures](vst3::tresult result, const char* call) {
        if (result != vst3::kResultOk)
            failures.push_back(FailedCall{call, result});
    };

    if (processing_ && processor_)
        note(processor_->setProcessing(0), "IAudioProcessor::setProcessing(false)");
    processing_ = false;
    if (active_ && component_)
        note(component_->setActive(0), "IComponent::setActive(false)");
    active_ = false;

    // The halves are disconnected while both are still initialised, so neither keeps a peer that
    // has been terminated.
    if (componentConnected_)
        note(componentConnection_->disconnect(controllerConnection_.get()),
             "IConnectionPoint::disconnect(component from controller)");
    if (controllerConnected_)
        note(controllerConnection_->disconnect(componentConnection_.get()),
             "IConnectionPoint::disconnect(controller from component)");
    componentConnected_ = false;
    controllerConnected_ = false;
    componentConnection_.reset();
    controllerConnection_.reset();
    // This is a further reference to the component's object and is released before that object is
    // terminated.
    processor_.reset();

    // A combined object does not pass this test; its single terminate call comes with the
    // component below.
    if (controller_ && controllerInitialized_)
        note(controller_->terminate(), "IEditController::terminate");
    controllerInitialized_ = false;
    controller_.reset();

    if (component_ && componentInitialized_)
        note(component_->terminate(), "IComponent::terminate");
    componentInitialized_ = false;
    component_.reset();

    factory_.reset();
    hostContext_.reset();
    // The module goes last, because releasing the objects above runs code that lives in its
    // binary, and dropping the last reference unmaps it.
    module_.reset();
    return failures;
}

} // namespace lx4host
