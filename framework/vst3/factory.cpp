// The plug-in factory: class information in its three generations and
// creation of components.
#include "component.hpp"
#include "host_calls.hpp"
#include "module.hpp"

#include <new>

namespace DISTRHO {
namespace {

using namespace vst3;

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

class Factory final : public IPluginFactory3 {
public:
    tresult queryInterface(const TUID iid, void** obj) noexcept override
    {
        if (obj == nullptr)
            return refuse(kInvalidArgument, "factory queryInterface", "null object pointer");
        *obj = nullptr;
        if (iid == nullptr)
            return refuse(kInvalidArgument, "factory queryInterface", "null interface identifier");
        if (uidEquals(iid, iid::FUnknown) || uidEquals(iid, iid::IPluginFactory)
            || uidEquals(iid, iid::IPluginFactory2) || uidEquals(iid, iid::IPluginFactory3)) {
            addRef();
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        return kNoInterface;
    }

    uint32 addRef() noexcept override { return refs_.increment(); }

    uint32 release() noexcept override
    {
        const uint32 remaining = refs_.decrement();
        if (remaining == 0)
            delete this;
        return remaining;
    }

    tresult getFactoryInfo(PFactoryInfo* info) noexcept override
    {
        if (info == nullptr)
            return refuse(kInvalidArgument, "getFactoryInfo", "null info pointer");
        const PluginExporter* plugin = informationInstance();
        if (plugin == nullptr)
            return refuse(kNotInitialized, "getFactoryInfo", "module entry has not run");
        std::memset(info, 0, sizeof(*info));
        copyString(info->vendor, plugin->getMaker(), sizeof(info->vendor));
        copyString(info->url, plugin->getHomePage(), sizeof(info->url));
        copyString(info->email, "", sizeof(info->email));
        info->flags = kFactoryFlagUnicode;
        return kResultOk;
    }

    int32 countClasses() noexcept override { return 1; }

    tresult getClassInfo(int32 index, PClassInfo* info) noexcept override
    {
        const PluginExporter* plugin = nullptr;
        const tresult checked = checkClassQuery("getClassInfo", index, info, plugin);
        if (checked != kResultOk)
            return checked;
        std::memset(info, 0, sizeof(*info));
        std::memcpy(info->cid, classIdBytes(*kClasses[index].id), sizeof(TUID));
        info->cardinality = kManyInstances;
        copyString(info->category, kClasses[index].category, sizeof(info->category));
        copyString(info->name, plugin->getName(), sizeof(info->name));
        return kResultOk;
    }

    tresult createInstance(FIDString cid, FIDString iid, void** obj) noexcept override
    {
        if (obj == nullptr)
            return refuse(kInvalidArgument, "createInstance", "null object pointer");
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr)
            return refuse(kInvalidArgument, "createInstance", "null class or interface identifier");
        if (informationInstance() == nullptr)
            return refuse(kNotInitialized, "createInstance", "module entry has not run");
        if (!classIdEquals(cid, dpf_tuid_class))
            return kNoInterface;
        if (!uidEquals(iid, iid::IComponent) && !uidEquals(iid, iid::FUnknown))
            return kNoInterface;
        Component* const component = new (std::nothrow) Component();
        if (component == nullptr)
            return refuse(kOutOfMemory, "createInstance", "out of memory");
        *obj = static_cast<IComponent*>(component);
        return kResultOk;
    }

    tresult getClassInfo2(int32 index, PClassInfo2* info) noexcept override
    {
        const PluginExporter* plugin = nullptr;
        const tresult checked = checkClassQuery("getClassInfo2", index, info, plugin);
        if (checked != kResultOk)
            return checked;
        std::memset(info, 0, sizeof(*info));
        std::memcpy(info->cid, classIdBytes(*kClasses[index].id), sizeof(TUID));
        info->cardinality = kManyInstances;
        copyString(info->category, kClasses[index].category, sizeof(info->category));
        copyString(info->name, plugin->getName(), sizeof(info->name));
        info->classFlags = 0;
        copyString(info->subCategories, DISTRHO_PLUGIN_VST3_CATEGORIES, sizeof(info->subCategories));
        copyString(info->vendor, plugin->getMaker(), sizeof(info->vendor));
        copyString(info->version, versionText(plugin->getVersion()).c_str(), sizeof(info->version));
        copyString(info->sdkVersion, DISTRHO_PLUGIN_VST3_SDK_VERSION, sizeof(info->sdkVersion));
        return kResultOk;
    }

    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) noexcept override
    {
        const PluginExporter* plugin = nullptr;
        const tresult checked = checkClassQuery("getClassInfoUnicode", index, info, plugin);
        if (checked != kResultOk)
            return checked;
        std::memset(info, 0, sizeof(*info));
        std::memcpy(info->cid, classIdBytes(*kClasses[index].id), sizeof(TUID));
        info->cardinality = kManyInstances;
        copyString(info->category, kClasses[index].category, sizeof(info->category));
        copyString(info->name, plugin->getName(), sizeof(info->name) / sizeof(info->name[0]));
        info->classFlags = 0;
        copyString(info->subCategories, DISTRHO_PLUGIN_VST3_CATEGORIES, sizeof(info->subCategories));
        copyString(info->vendor, plugin->getMaker(), sizeof(info->vendor) / sizeof(info->vendor[0]));
        copyString(info->version, versionText(plugin->getVersion()).c_str(), sizeof(info->version) / sizeof(info->version[0]));
        copyString(info->sdkVersion, DISTRHO_PLUGIN_VST3_SDK_VERSION, sizeof(info->sdkVersion) / sizeof(info->sdkVersion[0]));
        return kResultOk;
    }

    tresult setHostContext(FUnknown*) noexcept override { return kResultOk; }

private:
    template <class Info>
    static tresult checkClassQuery(const char* call, int32 index, Info* info, const PluginExporter*& plugin) noexcept
    {
        if (info == nullptr)
            return refuse(kInvalidArgument, call, "null info pointer");
        if (index < 0 || index > 1)
            return refuse(kInvalidArgument, call, "class index out of range");
        plugin = informationInstance();
        if (plugin == nullptr)
            return refuse(kNotInitialized, call, "module entry has not run");
        return kResultOk;
    }

    RefCount refs_;
};

} // namespace

IPluginFactory* createFactory() noexcept
{
    return new (std::nothrow) Factory();
}

} // namespace DISTRHO
