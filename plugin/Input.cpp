#include "Input.hpp"

#include "Capture.hpp"
#include "Log.hpp"

#include <cstdlib>
#include <cstring>

namespace DISTRHO {

namespace {

// The resampler the user chose for new instances with LX4_RESAMPLER:
// "linear" (the default) or "sinc", which costs more and sounds cleaner.
const char* chosenResampler()
{
    const char* value = std::getenv("LX4_RESAMPLER");
    if (value == nullptr || std::strcmp(value, "linear") == 0 || std::strcmp(value, "sinc") == 0)
        return value == nullptr ? "linear" : value;
    d_stderr("LX4_RESAMPLER is \"%.40s\", neither \"linear\" nor \"sinc\": playing with \"linear\"", value);
    return "linear";
}

} // namespace

Input::Input()
    : Plugin(0, 0, 1)
{
    // An instance that only describes the plug-in never plays; one that
    // runs its self-test plays, but talks to no audio device.
    if (isDummyInstance()) {
        capture.reset(new Capture);
        return;
    }
    capture.reset(new Capture(chosenResampler(), getSampleRate()));
    if (!isSelfTestInstance())
        capture->start(DeviceService::platform());
}

Input::~Input() = default;

View Input::view() const
{
    std::lock_guard<std::mutex> lock(capture->mutex);
    return capture->view;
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
    return String(view().selectedId);
}

void Input::setState(const char*, const char* value)
{
    std::lock_guard<std::mutex> lock(capture->mutex);
    if (capture->view.selectedId == value)
        return;
    capture->view.selectedId = value;
    capture->generation.fetch_add(1);
    ++capture->requestSerial;
    capture->wakeup.notify_one();
}

void Input::activate()
{
    capture->active.store(true);
    capture->activationSerial.fetch_add(1);
    capture->wakeup.notify_one();
}

void Input::deactivate()
{
    capture->active.store(false);
    capture->generation.fetch_add(1);
    capture->activationSerial.fetch_add(1);
    capture->wakeup.notify_one();
}

void Input::sampleRateChanged(double newSampleRate)
{
    try {
        capture->prepare(newSampleRate);
    } catch (const std::bad_alloc&) {
        // The kernel made for the rate before keeps playing.
        d_stderr("out of memory for the resampler at %.0f Hz", newSampleRate);
    }
}

void Input::run(const float**, float** outputs, uint32_t frames)
{
    capture->render(outputs, frames, getSampleRate());
}

Plugin* createPlugin()
{
    return new Input();
}

} // namespace DISTRHO
