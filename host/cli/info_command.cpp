// lx4-host info: everything a host can learn about a bundle without running it.
#include "commands.hpp"
#include "report.hpp"

#include "lv2_hosting.hpp"
#include "lx4host/clap_module.hpp"
#include "lx4host/lv2_plugin.hpp"
#include "lx4host/errors.hpp"
#include "lx4host/host_application.hpp"
#include "lx4host/module.hpp"
#include "lx4host/plugin_instance.hpp"
#include "lx4host/text.hpp"

#include <ostream>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace lx4host::cli {

namespace {

// Flag values the ABI header does not name; they are only decoded for display.
using FlagNames = std::vector<std::pair<unsigned long long, const char*>>;

// The order of a table is the order in which describeFlags prints its names. A bit missing from
// the table, such as 1u << 2 here, is still shown, under "other".
const FlagNames kFactoryFlagNames = {
    {1u << 0, "classes-discardable"},
    {1u << 1, "license-check"},
    {1u << 3, "component-non-discardable"},
    {static_cast<unsigned long long>(vst3::kFactoryFlagUnicode), "unicode"},
};
const FlagNames kClassFlagNames = {{1u << 0, "distributable"}, {1u << 1, "simple-mode-supported"}};
const FlagNames kBusFlagNames = {{vst3::kDefaultActive, "default-active"}, {1u << 1, "control-voltage"}};
// Bits 5 to 14 have no name here, so a parameter that sets one of them shows it as "other".
const FlagNames kParameterFlagNames = {
    {1u << 0, "can-automate"}, {1u << 1, "read-only"},      {1u << 2, "wrap-around"}, {1u << 3, "list"},
    {1u << 4, "hidden"},       {1u << 15, "program-change"}, {1u << 16, "bypass"},
};
const FlagNames kContextRequirementNames = {
    {1u << 0, "system-time"},        {1u << 1, "continuous-time-samples"}, {1u << 2, "project-time-music"},
    {1u << 3, "bar-position-music"}, {1u << 4, "cycle-music"},             {1u << 5, "samples-to-next-clock"},
    {1u << 6, "tempo"},              {1u << 7, "time-signature"},          {1u << 8, "chord"},
    {1u << 9, "frame-rate"},         {1u << 10, "transport-state"},
};

// "0x00000011 (classes-discardable, unicode)"; unnamed bits are shown as such.
std::string describeFlags(unsigned long long value, int digits, const FlagNames& names)
{
    std::string text = hexNumber(value, digits);
    std::string decoded;
    // Starts as the whole value and loses each bit that gets a name, so what is left at the end is
    // exactly the bits the table does not know. With kParameterFlagNames, 0x21 names bit 0 and
    // leaves 0x20, giving "0x00000021 (can-automate, other 0x00000020)".
    unsigned long long remaining = value;
    for (const auto& [bit, name] : names) {
        if ((value & bit) == 0)
            continue;
        decoded += (decoded.empty() ? "" : ", ") + std::string(name);
        remaining &= ~bit;
    }
    if (remaining != 0)
        decoded += (decoded.empty() ? "" : ", ") + std::string("other ") + hexNumber(remaining, digits);
    // A value of zero names nothing and leaves nothing over, so it is shown as the bare number
    // without brackets.
    return decoded.empty() ? text : text + " (" + decoded + ")";
}

std::string describeCardinality(vst3::int32 cardinality)
{
    // kManyInstances stands for "no fixed limit" rather than a real count, so words are put beside
    // the number.
    return cardinality == vst3::kManyInstances ? std::to_string(cardinality) + " (many instances)"
                                               : std::to_string(cardinality);
}

std::string describeArrangement(vst3::SpeakerArrangement arrangement)
{
    // An arrangement is a 64-bit mask with one bit per speaker, hence 16 hex digits. Only stereo
    // and mono get a word; any other mask, an empty one included, is shown as digits alone.
    std::string text = hexNumber(arrangement, 16);
    if (arrangement == vst3::kStereo)
        return text + " (stereo)";
    if (arrangement == vst3::kMono)
        return text + " (mono)";
    return text;
}

std::string describeBusType(vst3::BusType type)
{
    if (type == vst3::kMain)
        return "main";
    if (type == vst3::kAux)
        return "aux";
    // The plug-in supplies this value, so one that is neither main nor aux is shown with its
    // number instead of being forced into a known type.
    return "unknown " + std::to_string(type);
}

const char* yesNo(bool value)
{
    return value ? "yes" : "no";
}

// Collects the plug-in calls that should have worked and did not; printed
// in place as "KEY.error: ..." and turned into exit code 1 at the end.
class InfoPrinter {
public:
    explicit InfoPrinter(std::ostream& out) : report_(out) {}

    // Read this only after printShutdown, which can still add to the count.
    int failedCalls() const noexcept { return failedCalls_; }

    // The one place where the count grows, together with the ".error" item, so the number of such
    // items and the count stay equal. An odd answer that should not change the exit status must be
    // printed with report_.item instead.
    void failure(const std::string& key, const std::string& call, vst3::tresult result)
    {
        report_.item(key + ".error", call + " returned " + resultName(result));
        ++failedCalls_;
    }

    void printModule(const Module& module)
    {
        report_.section("module");
        report_.item("module.path", module.path());
        report_.item("module.binary", module.binaryPath());
    }

    void printFactory(const Module& module)
    {
        vst3::IPluginFactory* factory = module.factory();
        // Both later interfaces are optional and test false when the factory lacks them. The smart
        // pointers stay alive for the whole method because printClass only borrows the raw
        // pointers.
        auto factory2 = module.factory2();
        auto factory3 = module.factory3();

        report_.section("factory");
        // Zeroed first, so a field the plug-in leaves untouched reads as empty text or 0 and not
        // as stray bytes. The other info structures below are prepared the same way.
        vst3::PFactoryInfo info{};
        const vst3::tresult result = factory->getFactoryInfo(&info);
        if (result == vst3::kResultOk) {
            report_.item("factory.vendor", fixedString(info.vendor));
            report_.item("factory.url", fixedString(info.url));
            report_.item("factory.email", fixedString(info.email));
            // Going through uint32 keeps a set top bit from spreading when the signed flags are
            // widened to 64 bits: 0x80000000 would otherwise arrive as 0xffffffff80000000.
            report_.item("factory.flags", describeFlags(static_cast<vst3::uint32>(info.flags), 8, kFactoryFlagNames));
        } else {
            failure("factory", "IPluginFactory::getFactoryInfo", result);
        }
        report_.item("factory.interfaces", std::string("IPluginFactory") + (factory2 ? ", IPluginFactory2" : "") +
                                               (factory3 ? ", IPluginFactory3" : ""));
        const vst3::int32 classCount = factory->countClasses();
        report_.item("factory.class_count", classCount);

        // Index 1 is asked even when not counted: a factory may answer it
        // (a controller class) and a host should see what it says.
        std::set<vst3::int32> indices;
        // With a count of 3 the set is 0, 1, 2 and the extra insert of 1 changes nothing; with 1
        // it becomes 0, 1, the second marked as not counted. With a count of 0 only index 1 is
        // asked.
        for (vst3::int32 index = 0; index < classCount; ++index)
            indices.insert(index);
        indices.insert(1);
        for (const vst3::int32 index : indices)
            printClass(factory, factory2.get(), factory3.get(), index, index < classCount);
    }

    // Asks for the same class through each interface the factory has and prints every answer under
    // its own key, so differences between the forms can be seen side by side. A refusal by one
    // form does not keep the others from being asked.
    void printClass(vst3::IPluginFactory* factory, vst3::IPluginFactory2* factory2, vst3::IPluginFactory3* factory3,
                    vst3::int32 index, bool counted)
    {
        const std::string prefix = "class[" + std::to_string(index) + "]";
        report_.section(prefix + (counted ? "" : " (not counted)"));
        report_.item(prefix + ".counted", yesNo(counted));

        // An uncounted index may rightly refuse; only counted ones must answer.
        const auto refused = [&](const std::string& key, const std::string& call, vst3::tresult result) {
            // With one counted class, a refusal for index 0 becomes "class[0].error" and raises
            // the exit status, while the same refusal for index 1 is only noted as
            // "class[1].answer".
            if (counted)
                failure(key, call, result);
            else
                report_.item(key + ".answer", call + " returned " + resultName(result));
        };

        vst3::PClassInfo info{};
        const vst3::tresult result = factory->getClassInfo(index, &info);
        if (result == vst3::kResultOk)
            printClassFields(prefix, info);
        else
            refused(prefix, "IPluginFactory::getClassInfo", result);

        // Null means the interface is not offered. That is no failure, and factory.interfaces has
        // already shown it, so the items are simply left out.
        if (factory2 != nullptr) {
            const std::string key = prefix + ".info2";
            vst3::PClassInfo2 info2{};
            const vst3::tresult result2 = factory2->getClassInfo2(index, &info2);
            if (result2 == vst3::kResultOk)
                printClassFields(key, info2);
            else
                refused(key, "IPluginFactory2::getClassInfo2", result2);
        }

        if (factory3 != nullptr) {
            const std::string key = prefix + ".unicode";
            vst3::PClassInfoW infoW{};
            const vst3::tresult resultW = factory3->getClassInfoUnicode(index, &infoW);
            if (resultW == vst3::kResultOk)
                printClassFields(key, infoW);
            else
                refused(key, "IPluginFactory3::getClassInfoUnicode", resultW);
        }
    }

    // The three class-information forms share their first fields, and the
    // two later ones all of them; only the text encoding differs.
    template <class ClassInfo>
    void printClassFields(const std::string& key, const ClassInfo& info)
    {
        report_.item(key + ".cid", uidToHex(info.cid));
        report_.item(key + ".cardinality", describeCardinality(info.cardinality));
        report_.item(key + ".category", fixedString(info.category));
        report_.item(key + ".name", text(info.name));
        // This has to be decided at compile time: PClassInfo has none of the fields below, so an
        // ordinary if would not compile for it.
        if constexpr (!std::is_same_v<ClassInfo, vst3::PClassInfo>) {
            report_.item(key + ".class_flags", describeFlags(info.classFlags, 8, kClassFlagNames));
            report_.item(key + ".sub_categories", fixedString(info.subCategories));
            report_.item(key + ".vendor", text(info.vendor));
            report_.item(key + ".version", text(info.version));
            report_.item(key + ".sdk_version", text(info.sdkVersion));
        }
    }

    // These two overloads let printClassFields treat narrow and UTF-16 fields alike, the field's
    // character type choosing the conversion. Taking the array by reference keeps its capacity in
    // the type, which a pointer would lose.
    template <std::size_t Capacity>
    static std::string text(const vst3::char8 (&field)[Capacity])
    {
        return fixedString(field);
    }
    template <std::size_t Capacity>
    static std::string text(const vst3::char16 (&field)[Capacity])
    {
        return utf16ToUtf8(field);
    }

    // Needs an instance that has not been shut down, since the methods it calls ask the component,
    // processor and controller directly.
    void printInstance(const PluginInstance& instance)
    {
        report_.section("instance");
        report_.item("instance.class", 0);
        report_.item("instance.cid", uidToHex(instance.classId()));
        // A missing controller class is printed with the code the plug-in returned but not counted
        // as a failed call, because a component may be its own controller or have none.
        if (instance.hasControllerClassId())
            report_.item("instance.controller_class_id", uidToHex(instance.controllerClassId()));
        else
            report_.item("instance.controller_class_id", "not offered (getControllerClassId returned " +
                                                             resultName(instance.controllerClassIdResult()) + ")");
        // The null test comes first, so the question whether the controller is the component is
        // only put when there is a controller.
        const char* controllerKind = instance.controller() == nullptr ? "none"
                                     : instance.controllerIsComponent() ? "the component itself"
                                                                        : "separate object of the controller class";
        report_.item("instance.controller", controllerKind);
        report_.item("instance.connected", yesNo(instance.componentAndControllerConnected()));

        printBuses(instance);
        printProcessor(instance);
        printParameters(instance);
    }

    void printBuses(const PluginInstance& instance)
    {
        vst3::IComponent* component = instance.component();
        report_.section("buses");
        const std::pair<vst3::MediaType, const char*> mediaTypes[] = {{vst3::kAudio, "audio"}, {vst3::kEvent, "event"}};
        const std::pair<vst3::BusDirection, const char*> directions[] = {{vst3::kInput, "input"},
                                                                         {vst3::kOutput, "output"}};
        // The four counts are printed in a pass of their own, so they stand together at the head
        // of the section. A kind of bus with a count of 0 appears only here.
        for (const auto& [mediaType, mediaName] : mediaTypes)
            for (const auto& [direction, directionName] : directions)
                report_.item(std::string("bus.") + mediaName + "." + directionName + ".count",
                             component->getBusCount(mediaType, direction));

        for (const auto& [mediaType, mediaName] : mediaTypes) {
            for (const auto& [direction, directionName] : directions) {
                const vst3::int32 count = component->getBusCount(mediaType, direction);
                for (vst3::int32 index = 0; index < count; ++index) {
                    // For the first audio output this gives "bus.audio.output[0]", the prefix of
                    // every item about that bus.
                    const std::string key =
                        std::string("bus.") + mediaName + "." + directionName + "[" + std::to_string(index) + "]";
                    vst3::BusInfo bus{};
                    const vst3::tresult result = component->getBusInfo(mediaType, direction, index, bus);
                    if (result == vst3::kResultOk) {
                        report_.item(key + ".name", utf16ToUtf8(bus.name));
                        report_.item(key + ".channels", bus.channelCount);
                        report_.item(key + ".type", describeBusType(bus.busType));
                        report_.item(key + ".flags", describeFlags(bus.flags, 8, kBusFlagNames));
                        // The call itself succeeded, so an answer describing another kind of bus
                        // is shown as an item and does not affect the exit status.
                        if (bus.mediaType != mediaType || bus.direction != direction)
                            report_.item(key + ".mismatch", "getBusInfo answered media type " +
                                                                std::to_string(bus.mediaType) + ", direction " +
                                                                std::to_string(bus.direction));
                    } else {
                        // There is no continue here: an audio bus is still asked for its
                        // arrangement, so one bad bus can add two failures.
                        failure(key, "IComponent::getBusInfo", result);
                    }
                    // Speaker arrangements exist only for audio buses; asking for one on an event
                    // bus would report failures that mean nothing.
                    if (mediaType != vst3::kAudio)
                        continue;
                    vst3::SpeakerArrangement arrangement = 0;
                    const vst3::tresult arrangementResult =
                        instance.processor()->getBusArrangement(direction, index, arrangement);
                    if (arrangementResult == vst3::kResultOk)
                        report_.item(key + ".arrangement", describeArrangement(arrangement));
                    else
                        failure(key + ".arrangement", "IAudioProcessor::getBusArrangement", arrangementResult);
                }
            }
        }
    }

    void printProcessor(const PluginInstance& instance)
    {
        vst3::IAudioProcessor* processor = instance.processor();
        report_.section("processor");
        // The info command never calls start on the instance, so latency and tail are what the
        // plug-in answers before that. A plug-in may give other values once it is running.
        report_.item("processor.latency_samples", processor->getLatencySamples());
        report_.item("processor.tail_samples", processor->getTailSamples());

        // This interface is optional, so its absence is reported as "not offered" and not as a
        // failure.
        auto requirements = queryInterface<vst3::IProcessContextRequirements>(processor);
        if (requirements)
            report_.item("processor.context_requirements",
                         describeFlags(requirements->getProcessContextRequirements(), 8, kContextRequirementNames));
        else
            report_.item("processor.context_requirements", "not offered");

        const std::pair<vst3::int32, const char*> sampleSizes[] = {{vst3::kSample32, "32"}, {vst3::kSample64, "64"}};
        for (const auto& [sampleSize, sampleSizeName] : sampleSizes) {
            const vst3::tresult result = processor->canProcessSampleSize(sampleSize);
            // kResultFalse is a proper "no" to this question, not an error. Any other code is
            // printed by name, and none of the answers counts as a failed call.
            const std::string answer = result == vst3::kResultTrue    ? "yes"
                                       : result == vst3::kResultFalse ? "no"
                                                                      : "answered " + resultName(result);
            report_.item(std::string("processor.can_process_") + sampleSizeName + "_bit", answer);
        }
    }

    void printParameters(const PluginInstance& instance)
    {
        report_.section("parameters");
        vst3::IEditController* controller = instance.controller();
        // Without a controller there is nobody to ask for a count, so the section ends with this
        // one item. It is not counted as a failure.
        if (controller == nullptr) {
            report_.item("parameter.count", "no edit controller");
            return;
        }
        const vst3::int32 count = controller->getParameterCount();
        report_.item("parameter.count", count);
        for (vst3::int32 index = 0; index < count; ++index) {
            const std::string key = "parameter[" + std::to_string(index) + "]";
            vst3::ParameterInfo info{};
            const vst3::tresult result = controller->getParameterInfo(index, info);
            if (result != vst3::kResultOk) {
                failure(key, "IEditController::getParameterInfo", result);
                // A parameter that cannot be read is counted and skipped, so the report still
                // covers those after it.
                continue;
            }
            // The id is what a host uses to address the parameter. It need not match the index in
            // the key, which is only the position in the controller's list.
            report_.item(key + ".id", info.id);
            report_.item(key + ".title", utf16ToUtf8(info.title));
            report_.item(key + ".short_title", utf16ToUtf8(info.shortTitle));
            report_.item(key + ".units", utf16ToUtf8(info.units));
            // One less than the number of states: 1 is an on/off switch, and 0 means the parameter
            // is continuous.
            report_.item(key + ".step_count", info.stepCount);
            report_.item(key + ".default_normalized", info.defaultNormalizedValue);
            report_.item(key + ".unit_id", info.unitId);
            // Cast for the same reason as the factory flags: the field is signed, and a set top
            // bit must not spread.
            report_.item(key + ".flags", describeFlags(static_cast<vst3::uint32>(info.flags), 8, kParameterFlagNames));
        }
    }

    // Takes the list that shutdown returned. All entries share one key, so two failed calls give
    // two "shutdown.error" items, told apart by the call's name, and add 2 to the count.
    void printShutdown(const std::vector<FailedCall>& failures)
    {
        for (const FailedCall& failed : failures)
            failure("shutdown", failed.call, failed.result);
    }

private:
    Report report_;
    int failedCalls_ = 0;
};

} // namespace

CommandDefinition infoCommandDefinition()
{
    CommandDefinition command;
    command.name = "info";
    command.summary = "Show what a host sees of a plug-in: factory, classes, buses, processing, parameters";
    // runInfoCommand reads this as positional 0, for each of the formats.
    command.positionals = {"BUNDLE"};
    // Keep this text in step with the code: index 1 is added in printFactory, and the "KEY.error"
    // items and their effect on the exit status come from failure.
    command.description =
        "BUNDLE is a .vst3 bundle folder or the plug-in's shared object, or a .clap file\n"
        "(whose report lists its descriptors, ports, latency and tail while active, editor\n"
        "window APIs, extensions and one state save), or on Linux an .lv2 bundle folder\n"
        "(its plug-in's URI, name, maker, binary, required features, ports, the latency\n"
        "its port reads after one block, and one state save). The report is one\n"
        "\"key: value\" item per line, grouped under \"# section\" lines. Classes are listed\n"
        "for every counted index and for index 1 even when it is not counted. An instance\n"
        "of class 0 is created to show its buses, processing and parameters. Calls that\n"
        "should succeed and fail are shown as \"KEY.error\" items and make the exit status 1.";
    return command;
}

int runInfoCommand(const ParsedArguments& arguments, std::ostream& out, std::ostream& err)
{
    // CLAP and LV2 have reports of their own and return here. Any other path goes on as VST3.
    if (isClapPath(arguments.positional(0)))
        return runClapInfo(arguments.positional(0), out, err);
    if (isLv2Path(arguments.positional(0)))
        return runLv2Info(arguments.positional(0), out, err);
    const auto module = Module::load(arguments.positional(0));
    InfoPrinter printer(out);
    printer.printModule(*module);
    // The factory is reported before an instance is made, so its items come first even when
    // creating the instance throws.
    printer.printFactory(*module);

    // Declared outside the block below so that it outlives the instance, which is given only a raw
    // pointer to it.
    auto host = HostApplication::create();
    {
        PluginInstance instance(module, host.get());
        printer.printInstance(instance);
        // Called explicitly because its return value is how failed teardown calls reach the
        // report. It must follow printInstance, which still uses the live objects.
        printer.printShutdown(instance.shutdown());
    }
    // Flushed before the exit status is worked out, so the report is out ahead of anything written
    // to err.
    out.flush();

    return exitStatusForFailedCalls(printer.failedCalls(), err);
}

} // namespace lx4host::cli
