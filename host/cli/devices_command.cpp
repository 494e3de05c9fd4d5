// lx4-host devices: the system's capture devices as the plug-in sees them,
// listed with the plug-in's own code and matching rule.
#include "commands.hpp"
#include "report.hpp"

#include "lx4host/errors.hpp"

#include "DeviceList.hpp"
#include "DeviceService.hpp"
#include "Status.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace lx4host::cli {

namespace {

// The device context of the plug-in's audio service, released on every path.
class ServiceContext {
public:
    explicit ServiceContext(const DISTRHO::DeviceService& service) : backend_(service.backend)
    {
        // A list of one backend keeps miniaudio from falling back to another, so the listing comes
        // from the service the plug-in uses or fails.
        const ma_backend backends[1] = {service.backend};
        const ma_result result = ma_context_init(backends, 1, service.contextConfig, &context_);
        // Throwing from the constructor means the destructor does not run, so a context that
        // failed to initialise is not uninitialised. The message helpers already work here because
        // backend_ is set in the initialiser list.
        if (result != MA_SUCCESS)
            throw Error("cannot reach the audio service (" + backendName() + "): " + serverHint() + " (miniaudio: " +
                        ma_result_description(result) + ")");
    }
    ~ServiceContext() { ma_context_uninit(&context_); }
    // A copy would uninitialise the same context a second time.
    ServiceContext(const ServiceContext&) = delete;
    ServiceContext& operator=(const ServiceContext&) = delete;

    ma_context* get() noexcept { return &context_; }
    std::string backendName() const { return ma_get_backend_name(backend_); }

    // Asks for the lists once on its own, so that a failure is told apart
    // from an empty list (the plug-in treats both alike).
    void requireListing()
    {
        ma_device_info* captureInfos = nullptr;
        ma_uint32 captureCount = 0;
        // The returned array belongs to the context and must not be freed. Its contents are
        // ignored, since just the result code matters here.
        const ma_result result = ma_context_get_devices(&context_, nullptr, nullptr, &captureInfos, &captureCount);
        if (result != MA_SUCCESS)
            throw Error("the audio service (" + backendName() + ") did not list its devices: " +
                        ma_result_description(result));
    }

    static std::string server()
    {
        const char* server = std::getenv("PULSE_SERVER");
        // An unset and an empty variable are treated alike; both come back as empty text.
        return server != nullptr && *server != '\0' ? server : "";
    }

private:
    std::string serverHint() const
    {
        // PULSE_SERVER means something to the PulseAudio backend alone, so other backends get a
        // general hint.
        if (backend_ != ma_backend_pulseaudio)
            return "the device context cannot be created";
        const std::string named = server();
        return named.empty() ? "no server answers; is PulseAudio (or PipeWire) running for this user?"
                             : "nothing answers at PULSE_SERVER=" + named;
    }

    ma_backend backend_;
    ma_context context_{};
};

std::string lowerCase(std::string text)
{
    // Works byte by byte on its own copy. The unsigned char parameter keeps bytes above 127 from
    // reaching std::tolower as negative values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

// Why the plug-in does or does not take a device.
std::string matchVerdict(const DISTRHO::CaptureDevice& device)
{
    const std::string match = DISTRHO::kDeviceNameMatch;
    // The verdict itself comes from the plug-in's code; the tests after it merely look for the
    // reason.
    if (device.matches)
        return "yes";
    // Tested before the name, so a device with both an empty identifier and a wrong name is
    // reported for its identifier.
    if (device.id.empty())
        return "no (the identifier is empty)";
    // An exact match with an identifier has already returned "yes", so a hit after lowering both
    // sides means that the letter case differs.
    if (lowerCase(device.name).find(lowerCase(match)) != std::string::npos)
        return "no (the name holds \"" + match + "\" only in another letter case)";
    return "no (the name does not contain \"" + match + "\")";
}

// What the plug-in's status line will read with this listing and no
// selection in the project.
std::string statusHint(std::size_t matching)
{
    using DISTRHO::StatusFacts;
    const auto quoted = [](const StatusFacts& facts) { return std::string("\"") + DISTRHO::statusFor(facts) + "\""; };
    StatusFacts facts;
    facts.matching = matching;
    // Here facts carries nothing but the count, so the quoted text is what statusFor gives with no
    // device selected.
    if (matching == 0)
        return "no matching device: the plug-in shows " + quoted(facts) + " and stays silent";
    // The second argument stands for the absence of a saved selection. When the plug-in would
    // choose by itself, the facts are moved on to the later state, selected and with an open
    // stream, to quote the line shown then.
    if (DISTRHO::selectsByItself(matching, false)) {
        facts.selected = true;
        facts.streamOpen = true;
        return "one matching device: the plug-in selects it by itself while active and shows " + quoted(facts) +
               " once its stream is open";
    }
    return std::to_string(matching) + " matching devices: the plug-in shows " + quoted(facts) +
           " and stays silent until one is chosen in its editor (or the project holds a choice)";
}

} // namespace

CommandDefinition devicesCommandDefinition()
{
    // No positionals or options are declared, so parseArguments refuses whatever is not a help
    // request, and the runner can ignore its arguments.
    CommandDefinition command;
    command.name = "devices";
    command.summary = "List the system's capture devices as the plug-in sees them";
    // commandHelp prints this as it stands, so lines are wrapped by hand and the last has no line
    // break. The name and the matching rule are written out here and must be kept in step with
    // kDeviceNameMatch and the plug-in's rule.
    command.description =
        "Asks the plug-in's audio service (PulseAudio, which PipeWire also serves, on\n"
        "Linux) for its capture devices, with the plug-in's own code, and prints for each\n"
        "its name, its identifier and whether the plug-in uses it: the name must contain\n"
        "\"Tarnik Tendra LX-4\" (letter case counts) and the identifier must not be empty.\n"
        "For a device the plug-in passes over the reason is given. The last line tells\n"
        "what the plug-in's status line will say. PULSE_SERVER chooses the server as for\n"
        "any PulseAudio client. Exit status 1 when the audio service cannot be reached.";
    return command;
}

int runDevicesCommand(const ParsedArguments&, std::ostream& out, std::ostream&)
{
    const DISTRHO::DeviceService service = DISTRHO::DeviceService::platform();
    ServiceContext context(service);
    // Both steps that can throw here, creating the context and this check, come before the report
    // is started, so a failure leaves no half-written report on out.
    context.requireListing();
    // Asks for the devices again, this time through the plug-in's own function, which also fills
    // in the matches flag counted below.
    const std::vector<DISTRHO::CaptureDevice> devices = DISTRHO::listCaptureDevices(context.get());
    const auto matching = static_cast<std::size_t>(
        std::count_if(devices.begin(), devices.end(), [](const DISTRHO::CaptureDevice& d) { return d.matches; }));

    Report report(out);
    report.section("audio service");
    report.item("service.backend", context.backendName());
    const std::string server = ServiceContext::server();
    report.item("service.server", server.empty() ? "default" : server);

    report.section("capture devices");
    report.item("devices.rule", std::string("name contains \"") + DISTRHO::kDeviceNameMatch +
                                    "\" (letter case counts), identifier not empty");
    report.item("devices.count", devices.size());
    report.item("devices.matching", matching);
    for (std::size_t index = 0; index < devices.size(); ++index) {
        // The number is the position in this listing, giving keys such as "device[0].name"; it
        // does not identify a device from one run to the next.
        const std::string key = "device[" + std::to_string(index) + "]";
        report.item(key + ".name", devices[index].name);
        report.item(key + ".id", devices[index].id);
        report.item(key + ".matches", matchVerdict(devices[index]));
    }

    report.section("plug-in");
    report.item("plugin.status", statusHint(matching));
    out.flush();
    // An empty list or one without a match is still a success; failures leave through the
    // exceptions thrown above.
    return kExitSuccess;
}

} // namespace lx4host::cli
