#include "Input.hpp"

#include "Capture.hpp"

namespace DISTRHO {

Input::Input()
    : Plugin(0, 0, 1),
      capture(new Capture)
{
    // Instances that only describe the plug-in or run its self-test never
    // talk to audio devices.
    if (isDummyInstance() || isSelfTestInstance())
        return;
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

void Input::run(const float**, float** outputs, uint32_t frames)
{
    capture->render(outputs, frames, getSampleRate());
}

Plugin* createPlugin()
{
    return new Input();
}

} // namespace DISTRHO
