/*
 * Carries one plug-in instance through creation, set-up, activation and processing, and keeps a
 * map of its states beside it. The rate and block size live here and not in the instance, so they
 * outlast it and reach the next one made. A set-up must succeed before the first block, because it
 * sizes the scratch buffers that stand in for missing channels.
 */
#include "format/plugin_lifecycle.hpp"

#include "Log.hpp"

#include <cstring>
#include <new>
#include <utility>

namespace DISTRHO {

PluginLifecycle::PluginLifecycle(PluginCreator create) : create_(std::move(create)) {}

PluginLifecycle::~PluginLifecycle() = default;

PluginLifecycle::Creation PluginLifecycle::create(uint32_t defaultBlockSize, const char* bundlePath,
                                                  const char* call) noexcept
{
    InstanceOptions options;
    options.sampleRate = sampleRate_;
    options.bufferSize = maxBlockSize_ != 0 ? maxBlockSize_ : defaultBlockSize;
    options.bundlePath = bundlePath;
    try {
        // The new instance is constructed before reset lets go of an earlier one, so for a moment
        // both exist. If the constructor throws, the handlers below drop the earlier one too.
        plugin_.reset(new PluginExporter(options, create_));
        states_.clear();
        for (uint32_t i = 0; i < plugin_->getStateCount(); ++i) {
            const State& state = plugin_->getStateInfo(i);
            states_[state.key] = state.defaultValue;
        }
    } catch (const std::bad_alloc&) {
        // Also reached when filling the map runs out of memory, so an instance without its full
        // set of states is never kept.
        plugin_.reset();
        d_stderr2("%s: out of memory", call);
        return Creation::OutOfMemory;
    } catch (const std::exception& e) {
        plugin_.reset();
        d_stderr2("%s: the plug-in could not be created: %s", call, e.what());
        return Creation::Failed;
    } catch (...) {
        plugin_.reset();
        d_stderr2("%s: the plug-in could not be created", call);
        return Creation::Failed;
    }
    return Creation::Created;
}

void PluginLifecycle::destroy() noexcept
{
    // Rate, block size and scratch buffers stay, so a later create needs no new set-up.
    plugin_.reset();
    states_.clear();
}

bool PluginLifecycle::setUp(double sampleRate, uint32_t maxBlockSize, const char* call) noexcept
{
    // Remembered before deactivating, so an instance that was idle is not activated at the end.
    const bool wasActive = isActive();
    if (wasActive)
        plugin_->deactivate();
    try {
        scratchInput_.assign(maxBlockSize, 0.0f);
        scratchOutput_.assign(maxBlockSize, 0.0f);
    } catch (const std::bad_alloc&) {
        scratchInput_.clear();
        scratchOutput_.clear();
        // Zero marks that no block length is usable; sampleRate_ keeps its earlier value, as it is
        // assigned only once both buffers exist.
        maxBlockSize_ = 0;
        d_stderr2("%s: out of memory for the block buffers", call);
        return false;
    }
    sampleRate_ = sampleRate;
    maxBlockSize_ = maxBlockSize;
    if (plugin_) {
        plugin_->setSampleRate(sampleRate_);
        plugin_->setBufferSize(maxBlockSize_);
        if (wasActive)
            plugin_->activate();
    }
    return true;
}

void PluginLifecycle::activate() noexcept
{
    if (plugin_)
        plugin_->activate();
}

void PluginLifecycle::deactivate() noexcept
{
    if (plugin_)
        plugin_->deactivate();
}

bool PluginLifecycle::isActive() const noexcept
{
    return plugin_ && plugin_->isActive();
}

// Needs an instance and a successful set-up. Both scratch buffers hold maxBlockSize_ samples, so
// the clears below rely on `frames` staying within that.
void PluginLifecycle::run(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount,
                          uint32_t frames) noexcept
{
    std::memset(scratchInput_.data(), 0, sizeof(float) * frames);
    std::memset(scratchOutput_.data(), 0, sizeof(float) * frames);

    const float* pluginInputs[PluginExporter::kNumInputs];
    float* pluginOutputs[PluginExporter::kNumOutputs];
    for (uint32_t c = 0; c < PluginExporter::kNumInputs; ++c) {
        // The index is cast to signed so that a count of zero or below selects scratch for every
        // port. With inputCount 1, port 0 reads the host's channel and port 1 reads silence.
        const float* host = inputs != nullptr && inputCount > static_cast<int32_t>(c) ? inputs[c] : nullptr;
        pluginInputs[c] = host != nullptr ? host : scratchInput_.data();
    }
    for (uint32_t c = 0; c < PluginExporter::kNumOutputs; ++c) {
        float* host = outputs != nullptr && outputCount > static_cast<int32_t>(c) ? outputs[c] : nullptr;
        // Missing outputs all share one scratch buffer, whose contents are thrown away.
        pluginOutputs[c] = host != nullptr ? host : scratchOutput_.data();
    }
    plugin_->run(pluginInputs, pluginOutputs, frames);
}

bool PluginLifecycle::isDeclaredState(const String& key) const
{
    return states_.count(key) != 0;
}

void PluginLifecycle::refreshStates()
{
    // Always the plug-in's current values, never what was cached.
    for (auto& entry : states_)
        entry.second = plugin_->getStateValue(entry.first);
}

bool PluginLifecycle::applyState(const String& key, const String& value)
{
    // Looked up with find because operator[] would add an undeclared key to the map.
    const auto found = states_.find(key);
    if (found == states_.end())
        return false;
    found->second = value;
    plugin_->setStateValue(key, value);
    return true;
}

namespace {

bool allZero(const float* samples, uint32_t frames) noexcept
{
    // Negative zero compares equal to zero and counts as silent; a NaN does not. With no frames
    // the answer is true.
    for (uint32_t i = 0; i < frames; ++i)
        if (samples[i] != 0.0f)
            return false;
    return true;
}

} // namespace

uint64_t silentOutputChannels(const float* const* outputs, int32_t outputCount, uint32_t frames) noexcept
{
    // A count of zero or below skips the loop and gives no flags.
    const int32_t written = outputCount < static_cast<int32_t>(PluginExporter::kNumOutputs)
        ? outputCount
        : static_cast<int32_t>(PluginExporter::kNumOutputs);
    uint64_t flags = 0;
    for (int32_t c = 0; c < written; ++c) {
        const float* samples = outputs != nullptr ? outputs[c] : nullptr;
        if (samples == nullptr || allZero(samples, frames))
            flags |= uint64_t(1) << c;
    }
    return flags;
}

} // namespace DISTRHO
