// One plug-in instance as every format's wrapper drives it: made and
// destroyed, set up for a processing rate and block size, activated and
// deactivated, run on the host's channels, with the map of its declared
// states. The formats differ in the calls a host makes for these; what they
// do to the plug-in is the same, and written here once.
#pragma once

#include "PluginExporter.hpp"
#include "format/state_text.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace DISTRHO {

class PluginLifecycle {
public:
    // The rate an instance gets before any set-up.
    static constexpr double kDefaultSampleRate = 44100.0;

    // Makes its plug-in instances with `create`.
    explicit PluginLifecycle(PluginCreator create);
    ~PluginLifecycle();

    PluginLifecycle(const PluginLifecycle&) = delete;
    PluginLifecycle& operator=(const PluginLifecycle&) = delete;

    // Makes the instance with the rate and block size set up so far (before
    // any set-up: kDefaultSampleRate and `defaultBlockSize`) and fills the
    // state map with the declared states' defaults. A failure writes one
    // diagnostic line starting with `call` and leaves no instance.
    enum class Creation { Created, OutOfMemory, Failed };
    Creation create(uint32_t defaultBlockSize, const char* bundlePath, const char* call) noexcept;
    // Destroys the instance without deactivating it, whatever its state.
    void destroy() noexcept;
    // Null while there is no instance.
    PluginExporter* plugin() const noexcept { return plugin_.get(); }

    // The processing rate and largest block, with or without an instance;
    // an active instance is deactivated first and activated again after,
    // and a new rate reaches the plug-in (sampleRateChanged) in between. The
    // block buffers are made here, so running allocates nothing. Without
    // memory for them: one diagnostic line starting with `call`, false, and
    // no block can run until a set-up succeeds.
    bool setUp(double sampleRate, uint32_t maxBlockSize, const char* call) noexcept;
    double sampleRate() const noexcept { return sampleRate_; }
    // 0 until a set-up has succeeded.
    uint32_t maxBlockSize() const noexcept { return maxBlockSize_; }

    // Idempotent: the plug-in sees activate and deactivate alternate,
    // whichever host call makes them. Nothing without an instance.
    void activate() noexcept;
    void deactivate() noexcept;
    bool isActive() const noexcept;

    // Runs one block of 1 to maxBlockSize() frames on the host's channels.
    // A port whose channel the host does not give (beyond `count`, or a
    // null pointer) reads silence from, or writes into, a scratch buffer
    // the host never sees, cleared for each block.
    void run(const float* const* inputs, int32_t inputCount, float* const* outputs, int32_t outputCount,
             uint32_t frames) noexcept;

    // The declared states' last known values, ordered by key.
    StateMap& states() noexcept { return states_; }
    bool isDeclaredState(const String& key) const;
    // Every entry from the plug-in's current value: what a save writes.
    void refreshStates();
    // A pair a host or the editor gives: stored in the map and handed to the
    // plug-in at once. False for a key that is not a declared state.
    bool applyState(const String& key, const String& value);

private:
    const PluginCreator create_;
    std::unique_ptr<PluginExporter> plugin_;
    StateMap states_;
    double sampleRate_ = kDefaultSampleRate;
    uint32_t maxBlockSize_ = 0;
    std::vector<float> scratchInput_;
    std::vector<float> scratchOutput_;
};

// Bit c set for each of the plug-in's outputs c that holds nothing but zeros
// after a block: a channel the host gave no buffer for (null, or a null
// array) received nothing and counts as silent. Channels beyond the
// plug-in's outputs were never written, so nothing is claimed of them.
uint64_t silentOutputChannels(const float* const* outputs, int32_t outputCount, uint32_t frames) noexcept;

} // namespace DISTRHO
