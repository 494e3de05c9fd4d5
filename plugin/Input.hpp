// The plug-in class: owns one capture engine and forwards the host's calls
// to it. It does no audio work itself.
#pragma once

#include "DistrhoPlugin.hpp"
#include "Settings.hpp"
#include "View.hpp"

#include <memory>

namespace DISTRHO {

struct DeviceService;

class Input : public Plugin {
public:
    class Capture;

    // Captures from the devices of `service`: hosts' instances get the
    // platform's (createPlugin). An instance that only describes the
    // plug-in, or runs its self-test, reaches no service.
    explicit Input(const DeviceService& service);
    ~Input() override;

    // A consistent copy of the engine's live view, taken under its mutex.
    View view() const;

protected:
    const char* getLabel() const override;
    const char* getMaker() const override;
    uint32_t getVersion() const override;
    int64_t getUniqueId() const override;

    void initState(uint32_t index, State& state) override;
    String getState(const char* key) const override;
    void setState(const char* key, const char* value) override;

    void activate() override;
    void deactivate() override;
    void run(const float** inputs, float** outputs, uint32_t frames) override;
    void sampleRateChanged(double newSampleRate) override;
    void bufferSizeChanged(uint32_t newBufferSize) override;

private:
    // With report-latency: the renderer holds the fill at the target of the
    // current rate and block size, and the host is told the delay it holds.
    void holdReportedDelay() noexcept;

    // Defaults in an instance that only describes the plug-in.
    Settings settings;
    std::unique_ptr<Capture> capture;

    friend struct InputTestAccess;
};

} // namespace DISTRHO
