// The host tool fixture's Windows side, for a test program run under Wine:
// lx4-host.exe started with CreateProcessW as a client of a private
// PulseAudio server, which Wine's WASAPI (winepulse) reads. Wine's Unix side
// takes the server's address from the Unix environment the program was
// started with, which its children inherit, so ctest gives the address
// (PULSE_SERVER=unix:DIR/native) and each test starts its own server there
// and stops it afterwards. The server and its virtual LX-4s are made by the
// Unix scripts of the Linux tests (tests/pulse/pulse-server.sh,
// tests/e2e/virtual-lx4.sh), which the program starts as Unix processes:
// Wine runs a Unix program it is asked to create, but detached, so each
// script leaves its exit status in a file that is waited for. Wine shows the
// machine's root as drive Z:.
#include "HostToolFixture.hpp"
#include "WindowsProgram.hpp"

#include "platform/utf_windows.hpp"

#include <windows.h>
#include <gdiplus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace lx4e2e {

const HostPlatform& hostPlatform()
{
    static const HostPlatform platform{
        "WASAPI",
        "/Contents/x86_64-win/Tarnik Tendra LX-4 Input.vst3",
        false, // idIsSourceName
        true,  // mayListNothingWithoutServer
        false, // stableListingOrder
        // The plug-in's trim moves the tone by up to 0.3 % while it settles;
        // it must be within 0.2 % once settled, which after a late packet
        // under Wine takes some seconds: the tone is measured after 6 s.
        9.0,   // toneSeconds
        6.0,   // toneSettle
        0.002, // frequencyTolerance
        0.5,   // peakToleranceDb
        true,  // rmsChecked
        4.0,   // unchosenSeconds
        1.0,   // unchosenSettle
        12.0,  // chosenSeconds
        8.0,   // chosenSettle
        25,    // unpluggedStatusShift
    };
    return platform;
}

namespace {

const std::string kBundle = LX4_BUNDLE_PATH;
const std::string kHostExecutable = LX4_HOST_EXECUTABLE;
const std::string kPulseScript = LX4_PULSE_SCRIPT;
const std::string kVirtualLx4Script = LX4_VIRTUAL_LX4_SCRIPT;

using lx4platform::utf8ToWide;

// How long a script or a run of the tool may take before the test gives up.
constexpr auto kCommandLimit = std::chrono::seconds(120);

// A Unix path as this process opens it.
std::string windowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// This process's id as Unix knows it, for the server's watchdog: Wine opens
// /proc/self in the process itself.
std::string unixProcessId()
{
    std::ifstream stat("Z:\\proc\\self\\stat");
    std::string pid;
    stat >> pid;
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::runtime_error("cannot read this process's Unix id from /proc/self/stat");
    return pid;
}

std::string shellQuoted(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The folder of the server whose address ctest gives in PULSE_SERVER.
std::string serverFolder()
{
    const char* server = std::getenv("PULSE_SERVER");
    const std::string address = server != nullptr ? server : "";
    const std::string prefix = "unix:";
    const std::string suffix = "/native";
    if (address.size() <= prefix.size() + suffix.size() || address.compare(0, prefix.size(), prefix) != 0 ||
        address.compare(address.size() - suffix.size(), suffix.size(), suffix) != 0)
        throw std::runtime_error("PULSE_SERVER must name a private server's socket (unix:DIR/native), not '" +
                                 address + "': see tests/windows/CMakeLists.txt");
    return address.substr(prefix.size(), address.size() - prefix.size() - suffix.size());
}

} // namespace

struct HostRig::Platform {
    // The test's folder: the tool's files in files/, the scripts run and
    // their output in control/.
    std::string unixFolder;
    std::string pulseDir;
    std::string ownerPid;
    bool serverRunning = false;
    mutable std::atomic<int> commands{0};

    std::string unixFile(const std::string& name) const { return unixFolder + "/files/" + name; }
    std::string controlFile(const std::string& name) const { return unixFolder + "/control/" + name; }

    // A Unix program run to its end; its output and exit status.
    CommandResult runUnix(const std::vector<std::string>& arguments) const
    {
        const std::string stem = "unix" + std::to_string(commands++);
        std::string command;
        for (const std::string& argument : arguments)
            command += shellQuoted(argument) + " ";
        const std::string status = controlFile(stem + ".status");
        {
            std::ofstream script(windowsPath(controlFile(stem + ".sh")), std::ios::binary);
            // Wine hands its Unix children a PATH of Windows folders.
            script << "export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"
                   << "cd /\n"
                   << command << "</dev/null >" << shellQuoted(controlFile(stem + ".out")) << " 2>"
                   << shellQuoted(controlFile(stem + ".err")) << "\n"
                   << "echo $? >" << shellQuoted(status + ".tmp") << " && mv " << shellQuoted(status + ".tmp") << " "
                   << shellQuoted(status) << "\n";
        }
        std::wstring commandLine = L"/bin/bash " + lx4test::commandLineArgument(utf8ToWide(controlFile(stem + ".sh")));
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        CommandResult result;
        if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process)) {
            result.err = "cannot start /bin/bash (error " + std::to_string(::GetLastError()) + ")";
            return result;
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        const auto deadline = std::chrono::steady_clock::now() + kCommandLimit;
        std::string code;
        while ((code = readFile(windowsPath(status))).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        result.exitCode = code.empty() ? -1 : std::stoi(code);
        result.out = readFile(windowsPath(controlFile(stem + ".out")));
        result.err =
            code.empty() ? "no exit status within the time limit" : readFile(windowsPath(controlFile(stem + ".err")));
        return result;
    }

    void require(const std::vector<std::string>& arguments, const std::string& what) const
    {
        const CommandResult result = runUnix(arguments);
        if (result.exitCode != 0)
            throw std::runtime_error("cannot " + what + ": " + result.describe());
    }
};

HostRig::HostRig() : platform_(std::make_unique<Platform>())
{
    static int counter = 0;
    platform_->pulseDir = serverFolder();
    platform_->ownerPid = unixProcessId();
    platform_->unixFolder = "/tmp/lx4-e2e-w" + platform_->ownerPid + "-" + std::to_string(counter++);
    for (const std::string& folder : {platform_->unixFolder, platform_->unixFolder + "/files",
                                      platform_->unixFolder + "/control"})
        if (!::CreateDirectoryW(utf8ToWide(windowsPath(folder)).c_str(), nullptr))
            throw std::runtime_error("cannot create the scratch folder " + folder);
    startServer();
}

HostRig::~HostRig()
{
    try {
        stopServer();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "note: %s\n", error.what());
    }
    platform_->runUnix({"/bin/rm", "-rf", platform_->unixFolder + "/files"});
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(windowsPath(platform_->unixFolder)), ignored);
}

const std::string& HostRig::bundle() const
{
    return kBundle;
}

const std::string& builtVst3Bundle()
{
    return kBundle;
}

const std::string& builtClapFile()
{
    static const std::string clap = LX4_CLAP_PATH;
    return clap;
}

// None beyond the two every platform has: no LV2 on Windows.
std::vector<HostedFormat> platformHostedFormats()
{
    return {};
}

std::string HostRig::file(const std::string& name) const
{
    return windowsPath(platform_->unixFile(name));
}

std::string HostRig::serverAddress() const
{
    return "unix:" + platform_->pulseDir + "/native";
}

CommandResult HostRig::host(const std::vector<std::string>& arguments) const
{
    const std::string stem = "host" + std::to_string(platform_->commands++);
    const lx4test::ProgramResult run =
        lx4test::runWindowsProgram(kHostExecutable, arguments, file(stem + ".out"), file(stem + ".err"),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(kCommandLimit));
    CommandResult result;
    result.exitCode = run.exitCode;
    result.out = run.out;
    result.err = run.err;
    return result;
}

std::string HostRig::uniqueName()
{
    static std::atomic<int> counter{0};
    return "lx4e2e" + std::to_string(::GetCurrentProcessId()) + "x" + std::to_string(counter++);
}

void HostRig::addLx4(const std::string& name, const std::string& description, int frequency) const
{
    platform_->require({"/bin/bash", kVirtualLx4Script, "add", platform_->pulseDir, name, description, "48000",
                        std::to_string(frequency)},
                       "add the virtual LX-4 " + name);
}

void HostRig::addListedLx4(const std::string& name, const std::string& description) const
{
    platform_->require({"/bin/bash", kPulseScript, "add-lx4", platform_->pulseDir, name, description},
                       "add the listed LX-4 " + name);
}

void HostRig::removeLx4(const std::string& name) const
{
    platform_->require({"/bin/bash", kVirtualLx4Script, "remove", platform_->pulseDir, name},
                       "remove the virtual LX-4 " + name);
}

void HostRig::stopServer()
{
    if (!platform_->serverRunning)
        return;
    platform_->serverRunning = false;
    platform_->require({"/bin/bash", kPulseScript, "stop", platform_->pulseDir}, "stop the server");
}

void HostRig::startServer()
{
    if (platform_->serverRunning)
        return;
    // Stopped by its watchdog should this process die first.
    platform_->require({"/bin/bash", kPulseScript, "start", platform_->pulseDir, platform_->ownerPid},
                       "start a private PulseAudio server");
    platform_->serverRunning = true;
}

// wine-on-xvfb.sh runs the prefix and this program on a private X server.
void HostRig::useDisplay()
{
    if (::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0)
        throw std::runtime_error("no X display for Wine's windows: run under tests/windows/wine-on-xvfb.sh");
}

std::string HostRig::displayName() const
{
    return "Windows desktop";
}

// Read by GDI+'s decoder, which knows nothing of lx4-host.exe's own encoder.
std::optional<lx4host::RgbImage> HostRig::readPng(const std::string& path) const
{
    static const bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    if (!started || readFile(path).compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return std::nullopt;
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (Gdiplus::DllExports::GdipCreateBitmapFromFile(utf8ToWide(path).c_str(), &bitmap) != Gdiplus::Ok)
        return std::nullopt;
    UINT width = 0, height = 0;
    Gdiplus::DllExports::GdipGetImageWidth(bitmap, &width);
    Gdiplus::DllExports::GdipGetImageHeight(bitmap, &height);
    lx4host::RgbImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            Gdiplus::ARGB argb = 0;
            Gdiplus::DllExports::GdipBitmapGetPixel(bitmap, x, y, &argb);
            image.pixels.push_back(argb & 0xFFFFFF);
        }
    Gdiplus::DllExports::GdipDisposeImage(bitmap);
    return image;
}

} // namespace lx4e2e
