/*
 * Wraps one plug-in instance so that format wrappers can create, query and drive it. The
 * constructor passes the options through a per-thread slot, creates the plug-in, then copies its
 * port and state descriptions into vectors that later lookups read without calling the plug-in
 * again. Texts, state values and audio blocks are forwarded directly. Activation, sample rate and
 * buffer size are forwarded only when they change.
 */
#include "PluginExporter.hpp"

#include "Log.hpp"
#include "PluginPrivateData.hpp"

#include <stdexcept>

namespace DISTRHO {

InstanceOptions& nextInstanceOptions() noexcept
{
    // Per thread, so hosts that create instances on several threads at once
    // cannot mix up each other's options.
    static thread_local InstanceOptions options;
    return options;
}

namespace {

// Restores the defaults even when the plug-in's creation throws.
struct ScopedInstanceOptions {
    explicit ScopedInstanceOptions(const InstanceOptions& options) { nextInstanceOptions() = options; }
    ~ScopedInstanceOptions() { nextInstanceOptions() = InstanceOptions{}; }
};

// Fallbacks for out-of-range lookups: those getters return references, so the object must outlive
// the call.
const AudioPort kNoPort{};
const State kNoState{};

} // namespace

PluginExporter::PluginExporter(const InstanceOptions& options, const PluginCreator& create)
{
    {
        // The inner block ends right after creation, so the slot is back to its defaults before
        // the ports and states are queried, and these options cannot reach a later instance.
        ScopedInstanceOptions scoped(options);
        plugin_.reset(create());
    }
    // A null result becomes an exception, so plugin_ is non-null in every other method and none of
    // them tests it.
    if (!plugin_)
        throw std::runtime_error("createPlugin returned no instance");

    inputPorts_.resize(kNumInputs);
    outputPorts_.resize(kNumOutputs);
    for (uint32_t i = 0; i < kNumInputs; ++i)
        plugin_->initAudioPort(true, i, inputPorts_[i]);
    for (uint32_t i = 0; i < kNumOutputs; ++i)
        plugin_->initAudioPort(false, i, outputPorts_[i]);

    // The count comes from the instance's private data, so it is known only once the plug-in's
    // constructor has run.
    states_.resize(plugin_->pData->stateCount);
    for (uint32_t i = 0; i < states_.size(); ++i)
        plugin_->initState(i, states_[i]);
}

PluginExporter::~PluginExporter() = default;

const char* PluginExporter::getName() const { return plugin_->getName(); }
const char* PluginExporter::getLabel() const { return plugin_->getLabel(); }
const char* PluginExporter::getDescription() const { return plugin_->getDescription(); }
const char* PluginExporter::getMaker() const { return plugin_->getMaker(); }
const char* PluginExporter::getHomePage() const { return plugin_->getHomePage(); }
uint32_t PluginExporter::getVersion() const { return plugin_->getVersion(); }
int64_t PluginExporter::getUniqueId() const { return plugin_->getUniqueId(); }

const AudioPort& PluginExporter::getAudioPort(bool input, uint32_t index) const noexcept
{
    const std::vector<AudioPort>& ports = input ? inputPorts_ : outputPorts_;
    DISTRHO_SAFE_ASSERT_RETURN(index < ports.size(), kNoPort);
    return ports[index];
}

uint32_t PluginExporter::getStateCount() const noexcept
{
    return static_cast<uint32_t>(states_.size());
}

const State& PluginExporter::getStateInfo(uint32_t index) const noexcept
{
    DISTRHO_SAFE_ASSERT_RETURN(index < states_.size(), kNoState);
    return states_[index];
}

String PluginExporter::getStateValue(const char* key) const
{
    DISTRHO_SAFE_ASSERT_RETURN(key != nullptr, String());
    return plugin_->getState(key);
}

void PluginExporter::setStateValue(const char* key, const char* value)
{
    // An empty key is refused here, though getStateValue passes one on. An empty value is
    // accepted; only null is not.
    DISTRHO_SAFE_ASSERT_RETURN(key != nullptr && key[0] != '\0', );
    DISTRHO_SAFE_ASSERT_RETURN(value != nullptr, );
    plugin_->setState(key, value);
}

void PluginExporter::activate()
{
    // exchange returns the previous value, so only the call that flips the flag reaches the
    // plug-in: activate, activate, deactivate gives it one activate and one deactivate.
    if (!active_.exchange(true))
        plugin_->activate();
}

void PluginExporter::deactivate()
{
    if (active_.exchange(false))
        plugin_->deactivate();
}

bool PluginExporter::isActive() const noexcept
{
    return active_.load();
}

void PluginExporter::run(const float** inputs, float** outputs, uint32_t frames)
{
    // The active flag is not consulted here; calling activate first is up to the caller.
    plugin_->run(inputs, outputs, frames);
}

double PluginExporter::getSampleRate() const noexcept { return plugin_->pData->sampleRate; }
uint32_t PluginExporter::getBufferSize() const noexcept { return plugin_->pData->bufferSize; }
void PluginExporter::setSampleRate(double sampleRate) noexcept
{
    if (plugin_->pData->sampleRate == sampleRate)
        return;
    // Stored before the callback, so the private data already holds the new rate when
    // sampleRateChanged runs.
    plugin_->pData->sampleRate = sampleRate;
    plugin_->sampleRateChanged(sampleRate);
}
void PluginExporter::setBufferSize(uint32_t bufferSize) noexcept
{
    if (plugin_->pData->bufferSize == bufferSize)
        return;
    plugin_->pData->bufferSize = bufferSize;
    plugin_->bufferSizeChanged(bufferSize);
}
uint32_t PluginExporter::getLatency() const noexcept { return plugin_->pData->latency.load(); }

} // namespace DISTRHO
