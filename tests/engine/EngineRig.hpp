// A plug-in instance whose capture engine runs its device manager on a
// simulated device world, and the helpers the engine tests share.
#pragma once

#include "CaptureTestAccess.hpp"
#include "InputTestAccess.hpp"
#include "simulated/SimulatedDevices.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace lx4test {

using DISTRHO::CaptureTestAccess;
using DISTRHO::Input;
using DISTRHO::InputTestAccess;
using DISTRHO::View;

constexpr const char* kWaiting = "Waiting for LX-4";
constexpr const char* kSelect = "Select an LX-4";
constexpr const char* kSelectedUnavailable = "Selected LX-4 unavailable";
constexpr const char* kCannotOpen = "Cannot open LX-4. Check input permission.";
constexpr const char* kReceiving = "Receiving USB audio";
constexpr const char* kUnavailable = "Audio capture unavailable";

// A matching capture device, by default 16-bit mono at 48000 Hz, so that
// miniaudio converts format, channels and rate on the way to the engine.
inline DeviceSetup lx4(const std::string& id, const std::string& model = "USB")
{
    DeviceSetup setup;
    setup.id = id;
    setup.name = "Tarnik Tendra LX-4 " + model;
    return setup;
}

// miniaudio hands over one period of silence before a new stream's frames.
constexpr uint32_t kLeadingSilence = 128;

// How the rig's device manager is paced.
enum class Pacing {
    // Every cycle waits at the world's gate: the test runs one cycle at a
    // time with cycle(), and reads a settled view between cycles.
    Stepped,
    // Cycles run freely, each wait lasting the whole period unless a
    // selection change or the stop request ends it.
    Free,
};

class Rig {
public:
    Rig(SimulatedDevices& world, Pacing pacing, std::chrono::milliseconds period = std::chrono::milliseconds(2))
        : world_(world),
          pacing_(pacing),
          period_(period),
          // A self-test instance starts no device manager of its own; the rig
          // starts one on the simulated world.
          instance_(DISTRHO::makeInstance(false, true))
    {
        if (pacing_ == Pacing::Stepped)
            world_.holdCycles(true);
    }

    ~Rig() { destroy(); }

    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Input& input() { return DISTRHO::inputOf(*instance_); }
    Input::Capture& engine() { return InputTestAccess::capture(input()); }

    // Starts the device manager. Stepped: returns once its first cycle
    // waits at the gate (the context exists, nothing is published yet).
    void start()
    {
        const uint64_t first = world_.cycleArrivals() + 1;
        engine().start(world_.service(period_));
        if (pacing_ == Pacing::Stepped) {
            ASSERT_TRUE(world_.waitCycleHeld(first)) << "the device manager never listed the devices";
        }
    }

    // Stepped only: lets the held cycle run to its end and returns once the
    // next cycle waits at the gate, so the view is settled.
    void cycle()
    {
        ASSERT_EQ(pacing_, Pacing::Stepped);
        const uint64_t next = world_.cycleArrivals() + 1;
        world_.releaseCycle();
        ASSERT_TRUE(world_.waitCycleHeld(next)) << "cycle " << next - 1 << " did not finish";
    }

    void cycles(int count)
    {
        for (int i = 0; i < count; ++i)
            cycle();
    }

    // The host's and the editor's operations, as the framework makes them.
    void select(const std::string& id) { InputTestAccess::setState(input(), "device", id.c_str()); }
    void activate() { InputTestAccess::activate(input()); }
    void deactivate() { InputTestAccess::deactivate(input()); }

    View view() { return input().view(); }
    std::string status() { return view().status; }
    std::string selected() { return static_cast<const char*>(InputTestAccess::getState(input(), "device")); }
    uint32_t generation() { return CaptureTestAccess::generation(engine()); }
    uint32_t streamGeneration() { return CaptureTestAccess::streamGeneration(engine()); }
    uint32_t requestSerial() { return CaptureTestAccess::requestSerial(engine()); }

    // Destroys the instance; the engine's destructor joins the manager.
    void destroy()
    {
        world_.holdCycles(false);
        instance_.reset();
    }
    bool destroyed() const { return instance_ == nullptr; }

private:
    SimulatedDevices& world_;
    Pacing pacing_;
    std::chrono::milliseconds period_;
    std::unique_ptr<DISTRHO::PluginExporter> instance_;
};

} // namespace lx4test
