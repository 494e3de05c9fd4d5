// The plug-in factory: class information in its three generations and
// creation of components.
#include "component.hpp"
#include "host_calls.hpp"
#include "module.hpp"

#include <new>
#include <utility>

namespace DISTRHO {
namespace {

using namespace vst3;

// Points to an identifier defined elsewhere rather than copying it, so that identifier must
// outlive the table.
struct ClassDescription {
    const ClassId* id;
    const char* category;
};

// Index 0 is the one counted class; index 1 describes the controller and is
// answered for hosts that ask, though countClasses does not include it.
const ClassDescription kClasses[2] = {
    {&dpf_tuid_class, kVstAudioEffectClass},
    {&dpf_tuid_controller, kVstComponentControllerClass},
};

// Describes the plug-in from the shared information instance and gives every new component its own
// copy of the creator. No plug-in instance is made here; that waits for the component's
// initialize.
class Factory final : public WrapperObject<IPluginFactory3> {
public:
    explicit Factory(PluginCreator create) noexcept : create_(std::move(create)) {}

    tresult getFactoryInfo(PFactoryInfo* info) noexcept override
    {
        if (info == nullptr)
            return refuse(kInvalidArgument, "getFactoryInfo", "null info pointer");
        const PluginExporter* plugin = informationInstance();
        // The instance is made by the module entry, so a host that asks for information before
        // calling it is refused.
        if (plugin == nullptr)
            return refuse(kNotInitialized, "getFactoryInfo", "module entry has not run");
        std::memset(info, 0, sizeof(*info));
        copyField(info->vendor, plugin->getMaker());
        copyField(info->url, plugin->getHomePage());
        copyField(info->email, "");
        // Tells the host that the UTF-16 class information is available.
        info->flags = kFactoryFlagUnicode;
        return kResultOk;
    }

    int32 countClasses() noexcept override { return 1; }

    tresult getClassInfo(int32 index, PClassInfo* info) noexcept override
    {
        return describeClass("getClassInfo", index, info);
    }

    tresult createInstance(FIDString cid, FIDString iid, void** obj) noexcept override
    {
        if (obj == nullptr)
            return refuse(kInvalidArgument, "createInstance", "null object pointer");
        *obj = nullptr;
        // The host's pointer is already null at this point, so every refusal from here on leaves
        // no stale value in it.
        if (cid == nullptr || iid == nullptr)
            return refuse(kInvalidArgument, "createInstance", "null class or interface identifier");
        if (informationInstance() == nullptr)
            return refuse(kNotInitialized, "createInstance", "module entry has not run");
        // The controller's identifier is refused although getClassInfo describes it at index 1: a
        // controller exists only as part of a component and is reached by querying that component.
        if (!classIdEquals(cid, dpf_tuid_class))
            return kNoInterface;
        // Both identifiers get the same IComponent pointer. Other interfaces, such as the audio
        // processor, are queried from the component afterwards.
        if (!uidEquals(iid, iid::IComponent) && !uidEquals(iid, iid::FUnknown))
            return kNoInterface;
        Component* component = nullptr;
        try {
            // The creator is copied for the argument, and both this copy and the object itself may
            // need memory, so they stand inside the try.
            component = new Component(create_);
        } catch (const std::bad_alloc&) {
            return refuse(kOutOfMemory, "createInstance", "out of memory");
        }
        *obj = static_cast<IComponent*>(component);
        return kResultOk;
    }

    tresult getClassInfo2(int32 index, PClassInfo2* info) noexcept override
    {
        return describeClass("getClassInfo2", index, info);
    }

    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept override
    {
        return describeClass("getClassInfoUnicode", index, info);
    }

    // The context is accepted but not kept, so no reference to it is taken.
    tresult setHostContext(FUnknown*) noexcept override { return kResultOk; }

private:
    // Being const, it can only be copied and never moved out, so one factory can make any number
    // of components.
    const PluginCreator create_;

    // The capacity is deduced from the field itself, so it cannot disagree with the declaration.
    // The character type is deduced too, which lets one call serve 8-bit and UTF-16 fields.
    template <class Char, size_t N>
    static void copyField(Char (&field)[N], const char* text) noexcept
    {
        copyString(field, text, N);
    }

    // The three generations of class information share their fields; the
    // later ones add to the first, in 8-bit or UTF-16 text.
    template <class Info>
    static tresult describeClass(const char* call, int32 index, Info* info) noexcept
    {
        if (info == nullptr)
            return refuse(kInvalidArgument, call, "null info pointer");
        // Has to precede the table lookup, where -1 or 2 would read outside the two entries.
        if (index < 0 || index > 1)
            return refuse(kInvalidArgument, call, "class index out of range");
        const PluginExporter* plugin = informationInstance();
        if (plugin == nullptr)
            return refuse(kNotInitialized, call, "module entry has not run");

        std::memset(info, 0, sizeof(*info));
        std::memcpy(info->cid, classIdBytes(*kClasses[index].id), sizeof(TUID));
        info->cardinality = kManyInstances;
        copyField(info->category, kClasses[index].category);
        copyField(info->name, plugin->getName());
        describeMore(*info, *plugin);
        return kResultOk;
    }

    // Overload resolution prefers this plain function for the first generation, which lacks the
    // extra fields. The two later structures take the template below, whose body would not compile
    // for this one.
    static void describeMore(PClassInfo&, const PluginExporter&) noexcept {}

    template <class Info>
    static void describeMore(Info& info, const PluginExporter& plugin) noexcept
    {
        // Leaves the distributable flag unset: the controller works directly on the component's
        // instance, so the two cannot run apart.
        info.classFlags = 0;
        copyField(info.subCategories, DISTRHO_PLUGIN_VST3_CATEGORIES);
        copyField(info.vendor, plugin.getMaker());
        // The temporary text lives until the end of the full statement, so its pointer stays valid
        // during the copy.
        copyField(info.version, versionText(plugin.getVersion()).c_str());
        copyField(info.sdkVersion, DISTRHO_PLUGIN_VST3_SDK_VERSION);
    }
};

} // namespace

IPluginFactory* createFactory(PluginCreator create) noexcept
{
    // The nothrow form gives a null factory when memory runs out, where a throwing new would end
    // the process at the noexcept boundary.
    return new (std::nothrow) Factory(std::move(create));
}

} // namespace DISTRHO
