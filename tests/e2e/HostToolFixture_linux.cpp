// The host tool fixture's Linux side: the native lx4-host as a client of a
// private PulseAudio server (e2e_support), a private Xvfb for its editor, and
// its PNG files read with Cairo.
#include "HostToolFixture.hpp"

#include "XvfbServer.hpp"
#include "e2e_support.hpp"

#include <cairo.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace lx4e2e {

const HostPlatform& hostPlatform()
{
    // Filled by position, so the values must stay in the order of HostPlatform's fields. The
    // trailing names are not checked, and two swapped doubles would still compile. As a worked
    // case, a 1000 Hz tone may be off by 0.0035 * 1000 = 3.5 Hz, which leaves room for the 3 Hz
    // the trim can add.
    static const HostPlatform platform{
        "PulseAudio",
        "/Contents/x86_64-linux/Tarnik Tendra LX-4 Input.so",
        true,  // idIsSourceName
        false, // mayListNothingWithoutServer
        true,  // stableListingOrder
        8.0,   // toneSeconds
        5.5,   // toneSettle
        // A run on a busy machine may hold dropouts, after which the trim
        // (at most 0.3 %) settles again; CaptureEndToEnd checks the accuracy
        // over steady stretches.
        0.0035, // frequencyTolerance
        1.0,    // peakToleranceDb
        false,  // rmsChecked
        2.0,    // unchosenSeconds
        0.0,    // unchosenSettle
        5.0,    // chosenSeconds
        3.0,    // chosenSettle
        -10,    // unpluggedStatusShift
    };
    return platform;
}

struct HostRig::Platform {
    PrivatePulseServer server;
    std::string folder;
    // Null until useDisplay(); host() and displayName() take that to mean there is no display.
    std::unique_ptr<lx4test::XvfbServer> xvfb;
};

HostRig::HostRig() : platform_(std::make_unique<Platform>())
{
    // A writable array, because mkdtemp puts the final name in place of the X's. If it fails, the
    // throw still destroys platform_, which is already built, and the server with it.
    char folder[] = "/tmp/lx4-e2e-host-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        throw std::runtime_error("cannot create a scratch folder");
    platform_->folder = folder;
}

HostRig::~HostRig()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor. The
    // folder goes first; platform_ and its server are destroyed after this body.
    std::error_code ignored;
    std::filesystem::remove_all(platform_->folder, ignored);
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
    // Static, so the returned reference outlives the call.
    static const std::string clap = LX4_CLAP_PATH;
    return clap;
}

const std::string& builtLv2Bundle()
{
    static const std::string lv2 = LX4_LV2_PATH;
    return lv2;
}

// LV2, which lx4-host hosts on Linux.
std::vector<HostedFormat> platformHostedFormats()
{
    // hostedFormats() appends this entry after VST3 and CLAP.
    return {{"Lv2", builtLv2Bundle, "plugin.name", "plugin.maker", true}};
}

std::string HostRig::file(const std::string& name) const
{
    return platform_->folder + "/" + name;
}

std::string HostRig::serverAddress() const
{
    return "unix:" + platform_->server.dir() + "/native";
}

CommandResult HostRig::host(const std::vector<std::string>& arguments) const
{
    // Stays empty without useDisplay(), so no DISPLAY of the rig's own is handed to the tool.
    std::vector<std::string> display;
    if (platform_->xvfb)
        display.push_back("DISPLAY=" + platform_->xvfb->display());
    return runHostTool(platform_->server, arguments, display);
}

std::string HostRig::uniqueName()
{
    return uniqueDeviceName();
}

namespace {

// Turns a non-zero exit status into an exception, so a failed setup step stops the test there.
// `what` completes the sentence "cannot ...".
void require(const CommandResult& result, const std::string& what)
{
    if (result.exitCode != 0)
        throw std::runtime_error("cannot " + what + ": " + result.describe());
}

} // namespace

void HostRig::addLx4(const std::string& name, const std::string& description, int frequency) const
{
    require(runCommand({"/bin/bash", kVirtualLx4Script, "add", platform_->server.dir(), name, description, "48000",
                        std::to_string(frequency)}),
            "add the virtual LX-4 " + name);
}

void HostRig::addListedLx4(const std::string& name, const std::string& description) const
{
    require(platform_->server.addListedLx4(name, description), "add the listed LX-4 " + name);
}

void HostRig::removeLx4(const std::string& name) const
{
    require(runCommand({"/bin/bash", kVirtualLx4Script, "remove", platform_->server.dir(), name}),
            "remove the virtual LX-4 " + name);
}

void HostRig::stopServer()
{
    platform_->server.stop();
}

void HostRig::startServer()
{
    platform_->server.start();
}

void HostRig::useDisplay()
{
    // A second call starts the new X server before the old one is destroyed.
    platform_->xvfb = std::make_unique<lx4test::XvfbServer>();
    if (!platform_->xvfb->running())
        throw std::runtime_error(platform_->xvfb->error());
}

std::string HostRig::displayName() const
{
    return platform_->xvfb ? platform_->xvfb->display() : std::string();
}

std::optional<lx4host::RgbImage> HostRig::readPng(const std::string& path) const
{
    // Cairo returns a surface object even when the file is missing or no PNG, with the error in
    // its status. It is therefore never null and is destroyed on both paths.
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    std::optional<lx4host::RgbImage> image;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        // Cairo requires a flush before the pixel memory is read directly.
        cairo_surface_flush(surface);
        image.emplace();
        image->width = cairo_image_surface_get_width(surface);
        image->height = cairo_image_surface_get_height(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // Bytes per row, which may include padding, so rows are stepped by it and not by 4 *
        // width.
        const int stride = cairo_image_surface_get_stride(surface);
        // Row by row from the top, so pixel (x, y) ends up at index y * width + x. The mask drops
        // the top byte, which holds alpha or nothing: 0xFF336699 becomes 0x336699.
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                image->pixels.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x) & 0xFFFFFF);
    }
    cairo_surface_destroy(surface);
    return image;
}

} // namespace lx4e2e
