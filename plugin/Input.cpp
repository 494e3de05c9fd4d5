#include "Input.hpp"

#include "Capture.hpp"
#include "Log.hpp"

namespace DISTRHO {

Input::Input(const DeviceService& service)
    : Plugin(0, 0, 1)
{
    // An instance that only describes the plug-in never plays; one that
    // runs its self-test plays, but talks to no audio device.
    if (isDummyInstance()) {
        capture.reset(new Capture);
        return;
    }
    // The user's settings, read once here on the host's main thread.
    settings = loadSettings();
    const Kernel kernel = settings.resampler() == Resampler::sinc ? Kernel::Sinc : Kernel::Linear;
    capture.reset(new Capture(kernel, getSampleRate(), settings.latency(), rateLawFor(settings.rateControl())));
    // A host may ask before it first sets up processing.
    holdReportedDelay();
    if (!isSelfTestInstance())
        capture->start(service);
}

Input::~Input() = default;

View Input::view() const
{
    return capture->copyView();
}

const char* Input::getLabel() const { return "LX4Input"; }
const char* Input::getMaker() const { return "Quilbex"; }
uint32_t Input::getVersion() const { return d_version(0, 1, 0); }
int64_t Input::getUniqueId() const { return d_cconst('L', 'x', '4', 'I'); }

void Input::initState(uint32_t, State& state)
{
    state.hints = 0;
    state.key = "device";
    state.defaultValue = "";
    state.label = "LX-4 capture device";
    state.description = "";
}

String Input::getState(const char*) const
{
    return String(capture->selection());
}

void Input::setState(const char*, const char* value)
{
    capture->select(value);
}

void Input::activate()
{
    holdReportedDelay();
    capture->activate();
}

void Input::deactivate()
{
    capture->deactivate();
}

void Input::sampleRateChanged(double newSampleRate)
{
    try {
        capture->prepare(newSampleRate);
    } catch (const std::bad_alloc&) {
        // The kernel made for the rate before keeps playing.
        d_stderr("out of memory for the resampler at %.0f Hz", newSampleRate);
    }
    holdReportedDelay();
}

void Input::bufferSizeChanged(uint32_t)
{
    holdReportedDelay();
}

// The figure is made wherever the host may ask for it next: when processing
// is set up and when the plug-in is activated, never while it processes.
void Input::holdReportedDelay() noexcept
{
    if (settings.reportLatency() == LatencyReport::yes)
        setLatency(capture->holdDelay(getSampleRate(), getBufferSize()));
}

void Input::run(const float**, float** outputs, uint32_t frames)
{
    capture->render(outputs, frames, getSampleRate());
}

Plugin* createPlugin()
{
    return new Input(DeviceService::platform());
}

} // namespace DISTRHO
