// A plug-in instance whose capture engine runs its device manager on a
// simulated device world, and the helpers the engine tests share.
#pragma once

#include "CaptureTestAccess.hpp"
#include "InputTestAccess.hpp"
#include "simulated/SimulatedDevices.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

// A matching device whose frames carry the number of the stream they were
// captured on (Signal::Session), in stereo at 44100 Hz so that they arrive
// exactly (a 16-bit device still goes through format conversion).
inline DeviceSetup sessionTagged(const std::string& id, ma_format format = ma_format_f32)
{
    DeviceSetup setup = lx4(id);
    setup.format = format;
    setup.channels = 2;
    setup.sampleRate = 44100;
    setup.signal = Signal::Session;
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

    // The instance as the framework holds it, and the plug-in inside.
    DISTRHO::PluginExporter& instance() { return *instance_; }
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

// What a run of render calls played, told apart by the session each frame
// was captured on (devices with Signal::Session).
struct Heard {
    // Sessions whose frames were played, whole or interpolated with a
    // neighbour of another session (then both count).
    std::set<uint32_t> sessions;
    uint64_t frames = 0;   // frames that were not silent
    uint64_t strange = 0;  // ... of which no session's (another signal)

    bool silent() const { return frames == 0; }
    bool onlyFrom(uint32_t session) const { return strange == 0 && sessions == std::set<uint32_t>{session}; }
    bool heard(uint32_t session) const { return sessions.count(session) > 0; }

    // One played frame.
    void add(float left, float right)
    {
        if (left == 0.0f && right == 0.0f)
            return;
        ++frames;
        // A frame of one session, or a mix of two, has the whole marker; a
        // mix with the silence before a stream's first frames has the
        // session frame's weight in the marker's place.
        if (!(right > 0.0f && right <= kSessionMarker)) {
            ++strange;
            return;
        }
        const double code = double(left) * 32768.0 * double(kSessionMarker) / double(right);
        const double nearest = std::round(code);
        if (std::fabs(code - nearest) < 1e-3) {
            sessions.insert(uint32_t(nearest));
        } else {
            sessions.insert(uint32_t(std::floor(code)));
            sessions.insert(uint32_t(std::ceil(code)));
        }
    }
};

inline std::ostream& operator<<(std::ostream& out, const Heard& heard)
{
    out << heard.frames << " frames played, sessions {";
    for (uint32_t session : heard.sessions)
        out << " " << session;
    return out << " }, " << heard.strange << " of no session";
}

// Plays the engine as a host at 44100 Hz would, in blocks of 256 frames, on
// the calling thread, while the open stream of the world delivers what each
// block plays. Call it only while the device manager stands still (a
// stepped rig between cycles) or from the one thread that renders.
class Listener {
public:
    static constexpr uint32_t kBlock = 256;

    Listener(SimulatedDevices& world, Input::Capture& engine) : world_(world), engine_(engine) {}

    // The open stream delivers `frames` frames, and the ring holds them when
    // this returns. False when no stream is open and started.
    bool deliver(uint32_t frames)
    {
        const std::string open = world_.openDevice();
        const uint32_t before = written();
        if (open.empty() || !world_.push(open, frames))
            return false;
        // Calls of whole periods: the ring holds at least what was pushed
        // once they are all in.
        const bool arrived = eventually([&] { return written() - before >= frames; });
        EXPECT_TRUE(arrived) << open << " delivered " << written() - before << " of " << frames << " frames";
        return arrived;
    }

    // One block, as the host's audio thread plays it.
    Heard block()
    {
        Heard heard;
        float* outputs[2] = {left_, right_};
        engine_.render(outputs, kBlock, 44100.0);
        for (uint32_t i = 0; i < kBlock; ++i)
            heard.add(left_[i], right_[i]);
        return heard;
    }

    // `blocks` blocks, each after the open stream (if any, unless `feed` is
    // false) delivered a block's frames.
    Heard play(int blocks, bool feed = true)
    {
        Heard all;
        for (int i = 0; i < blocks; ++i) {
            if (feed)
                deliver(kBlock);
            const Heard one = block();
            all.sessions.insert(one.sessions.begin(), one.sessions.end());
            all.frames += one.frames;
            all.strange += one.strange;
        }
        return all;
    }

private:
    uint32_t written() const { return CaptureTestAccess::ring(engine_).written(); }

    SimulatedDevices& world_;
    Input::Capture& engine_;
    float left_[kBlock];
    float right_[kBlock];
};

} // namespace lx4test
