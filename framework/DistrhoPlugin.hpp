// The plug-in base class of the framework layer. A plug-in derives from
// Plugin, overrides its identity and processing operations, and provides
// createPlugin(); the format wrappers drive it through PluginExporter.
#pragma once

#include "String.hpp"

#include <cstdint>

namespace DISTRHO {

// Four-character code, first character in the most significant byte.
constexpr uint32_t d_cconst(char a, char b, char c, char d) noexcept
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24)
         | (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16)
         | (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8)
         | static_cast<uint32_t>(static_cast<unsigned char>(d));
}

constexpr uint32_t d_cconst(const char (&code)[5]) noexcept
{
    return d_cconst(code[0], code[1], code[2], code[3]);
}

// Packs a version as major in bits 16-23, minor in bits 8-15, micro in bits 0-7.
constexpr uint32_t d_version(uint8_t major, uint8_t minor, uint8_t micro) noexcept
{
    return (static_cast<uint32_t>(major) << 16) | (static_cast<uint32_t>(minor) << 8) | micro;
}

constexpr uint32_t kPortGroupNone = UINT32_MAX;

// A plug-in's description of one audio port. The VST3 wrapper makes one main
// stereo bus per direction whatever it holds: no port of ours is a
// control-voltage or sidechain port or in a group.
struct AudioPort {
    uint32_t hints = 0;
    String name;
    String symbol;
    uint32_t groupId = kPortGroupNone;
};

struct State {
    uint32_t hints = 0;
    String key;
    String defaultValue;
    String label;
    String description;
};

class Plugin {
public:
    // The framework has no parameters or programs: both counts must be 0.
    Plugin(uint32_t parameterCount, uint32_t programCount, uint32_t stateCount);
    virtual ~Plugin();

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Current processing rate and maximum block size, as last set by the host.
    double getSampleRate() const noexcept;
    uint32_t getBufferSize() const noexcept;

    // A dummy instance exists only so the wrapper can read the plug-in's
    // description; a self-test instance is driven by tests of the plug-in
    // class. Neither is ever activated by a host.
    bool isDummyInstance() const noexcept;
    bool isSelfTestInstance() const noexcept;

    // The bundle folder the module was loaded from, or null when unknown.
    const char* getBundlePath() const noexcept;

protected:
    // The delay from input to output the plug-in tells the host, in frames
    // at the processing rate; 0 until the plug-in sets one. Set it while the
    // host is not processing: in the constructor, when the rate or block
    // size changes, or in activate.
    void setLatency(uint32_t frames) noexcept;

    virtual const char* getName() const;
    virtual const char* getLabel() const = 0;
    virtual const char* getDescription() const;
    virtual const char* getMaker() const = 0;
    virtual const char* getHomePage() const;
    virtual uint32_t getVersion() const = 0;
    virtual int64_t getUniqueId() const = 0;

    virtual void initAudioPort(bool input, uint32_t index, AudioPort& port);
    virtual void initState(uint32_t index, State& state);
    virtual String getState(const char* key) const;
    virtual void setState(const char* key, const char* value);

    virtual void activate() {}
    virtual void deactivate() {}
    virtual void run(const float** inputs, float** outputs, uint32_t frames) = 0;

    // The host set a processing rate other than the one before, on its main
    // thread, while the plug-in is not processing: the place to prepare
    // what depends on the rate without allocating on the audio thread.
    virtual void sampleRateChanged(double newSampleRate) { (void)newSampleRate; }
    // The same for a new maximum block size; a new rate comes first.
    virtual void bufferSizeChanged(uint32_t newBufferSize) { (void)newBufferSize; }

private:
    struct PrivateData;
    PrivateData* const pData;
    friend class PluginExporter;
};

// Provided by the plug-in: returns a new instance owned by the caller.
Plugin* createPlugin();

} // namespace DISTRHO
