// lx4-host run end to end as a user runs it, on either platform: a private
// PulseAudio server with virtual LX-4s, the tool run as its client, and the
// files it writes read back. What differs per platform is in
// HostToolFixture_linux.cpp (the native tool, a client of the server itself)
// and HostToolFixture_windows.cpp (lx4-host.exe started from inside Wine,
// whose WASAPI reads the server's sources), one of which the build links in.
#pragma once

#include "host_report.hpp"
#include "lx4host/rgb_image.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace lx4e2e {

// What the tool reports here, and how far a real-time run may stray.
struct HostPlatform {
    // service.backend of "devices".
    const char* backend;
    // How module.binary of "info" ends.
    const char* moduleBinary;
    // The "id" a device is listed with is its PulseAudio source name (on
    // Windows it is an endpoint identifier Wine makes up).
    bool idIsSourceName;
    // "devices" without a server fails with exit status 1; Wine's WASAPI
    // may instead list no capture device at all.
    bool mayListNothingWithoutServer;
    // Every process lists the devices in the same order (under Wine the
    // order can differ from one process to the next).
    bool stableListingOrder;

    // The tone runs: length and settling time in seconds, and how near the
    // tone must come. Wine's WASAPI delivers 10 ms packets, late now and
    // then on a busy machine, which raises the plug-in's fill target; its
    // trim takes seconds to drain that, so the Windows runs settle longer.
    double toneSeconds;
    double toneSettle;
    double frequencyTolerance; // a fraction of the frequency
    double peakToleranceDb;
    // The RMS level is held to peakToleranceDb too; where dropouts may come
    // within the measured stretch (Linux, sanitizer builds) only the peak.
    bool rmsChecked;
    // A run with two LX-4s and no choice, and one with the chunk naming one.
    double unchosenSeconds;
    double unchosenSettle;
    double chosenSeconds;
    double chosenSettle;

    // How far the right edge of the editor's status text moves, in pixels,
    // when the LX-4 it receives is removed: left on Linux, where the device
    // leaves the list ("Waiting for LX-4"), right under Wine, which keeps
    // listing a removed device for the rest of the process and fails to
    // open it ("Cannot open LX-4. Check input permission.").
    int unpluggedStatusShift;
};
const HostPlatform& hostPlatform();

// The plug-in formats lx4-host hosts. The cases that mean the same in every
// format run over each of them, each with its built plug-in: a format
// lx4-host learns to host is one more entry here and one more file below.
struct HostedFormat {
    const char* name;
    // The built plug-in of this format as lx4-host takes it.
    const std::string& (*plugin)();
    // The items of "info" that name the plug-in and its maker.
    const char* nameItem;
    const char* vendorItem;
    // Whether lx4-host's editor command opens its editor.
    bool editor;
};
// The formats' built plug-ins (per platform, HostToolFixture_*.cpp; the
// LV2 on Linux only).
const std::string& builtVst3Bundle();
const std::string& builtClapFile();
const std::string& builtLv2Bundle();

// A private server with its own scratch folder, both gone at destruction.
// Throws std::runtime_error when either cannot be made.
class HostRig {
public:
    HostRig();
    ~HostRig();
    HostRig(const HostRig&) = delete;
    HostRig& operator=(const HostRig&) = delete;

    // The built bundle as lx4-host takes it.
    const std::string& bundle() const;
    // A path in the scratch folder, as lx4-host and this process take it.
    std::string file(const std::string& name) const;
    // PULSE_SERVER as the tool sees it.
    std::string serverAddress() const;

    // lx4-host run to its end as a client of the server (on the display,
    // after useDisplay()), its output with Unix line ends.
    CommandResult host(const std::vector<std::string>& arguments) const;

    // A device name unique to this process and call.
    static std::string uniqueName();
    // A virtual LX-4 streaming a sine of `frequency` Hz, amplitude 0.5, at
    // 48000 Hz, as `description` with the source name `name`.
    void addLx4(const std::string& name, const std::string& description, int frequency) const;
    // One that is only listed: enough to be listed and selected.
    void addListedLx4(const std::string& name, const std::string& description) const;
    void removeLx4(const std::string& name) const;
    // The server stopped, and its devices with it; started again empty in
    // the same place.
    void stopServer();
    void startServer();

    // The editor's windows need a display: a private X server on Linux; on
    // Windows the whole prefix runs on one (wine-on-xvfb.sh).
    // Throws std::runtime_error when there is none.
    void useDisplay();
    // editor.display of "editor".
    std::string displayName() const;
    // A PNG file lx4-host wrote; nothing when it is not one.
    std::optional<lx4host::RgbImage> readPng(const std::string& path) const;

private:
    struct Platform;
    std::unique_ptr<Platform> platform_;
};

// lx4-host on a thread of its own while the test changes the devices or
// the server; joined by result() or at the latest at destruction.
class BackgroundHost {
public:
    BackgroundHost(const HostRig& rig, std::vector<std::string> arguments)
        : thread_([this, &rig, arguments] { result_ = rig.host(arguments); })
    {
    }
    ~BackgroundHost()
    {
        if (thread_.joinable())
            thread_.join();
    }
    BackgroundHost(const BackgroundHost&) = delete;
    BackgroundHost& operator=(const BackgroundHost&) = delete;

    const CommandResult& result()
    {
        if (thread_.joinable())
            thread_.join();
        return result_;
    }

private:
    CommandResult result_;
    std::thread thread_;
};

// A test with a rig of its own.
class HostToolTest : public ::testing::Test {
protected:
    void SetUp() override { rig_ = std::make_unique<HostRig>(); }
    void TearDown() override { rig_.reset(); }

    HostRig& rig() { return *rig_; }
    CommandResult host(const std::vector<std::string>& arguments) const { return rig_->host(arguments); }

private:
    std::unique_ptr<HostRig> rig_;
};

// A test with a rig of its own, run once per hosted format; plugin() is the
// format's built plug-in.
class HostToolFormatTest : public HostToolTest, public ::testing::WithParamInterface<HostedFormat> {
protected:
    std::string plugin() const { return GetParam().plugin(); }
};

// Shown in test listings instead of the entry's bytes.
inline void PrintTo(const HostedFormat& format, std::ostream* out)
{
    *out << format.name;
}

// The test's name for a format.
inline std::string formatName(const ::testing::TestParamInfo<HostedFormat>& info)
{
    return info.param.name;
}

// The formats lx4-host hosts on one platform only (HostToolFixture_*.cpp).
std::vector<HostedFormat> platformHostedFormats();

// The formats lx4-host hosts here, VST3 first.
inline const std::vector<HostedFormat>& hostedFormats()
{
    static const std::vector<HostedFormat> formats = [] {
        std::vector<HostedFormat> all = {
            {"Vst3", builtVst3Bundle, "class[0].name", "factory.vendor", true},
            {"Clap", builtClapFile, "plugin[0].name", "plugin[0].vendor", true},
        };
        for (const HostedFormat& format : platformHostedFormats())
            all.push_back(format);
        return all;
    }();
    return formats;
}

// Those whose editor lx4-host opens.
inline std::vector<HostedFormat> formatsWithEditor()
{
    std::vector<HostedFormat> formats;
    for (const HostedFormat& format : hostedFormats())
        if (format.editor)
            formats.push_back(format);
    return formats;
}

} // namespace lx4e2e
