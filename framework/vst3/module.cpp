/*
 * Sets up what the whole module shares: moduleEntry stores the bundle folder, builds one dummy
 * plug-in instance and copies its unique identifier into the five class identifiers. The
 * identifiers are therefore complete only after a successful entry, and bundlePath and
 * informationInstance merely expose what entry left behind.
 */
#include "module.hpp"

#include "Log.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace DISTRHO {

ClassId dpf_tuid_class = {d_cconst("DPF "), d_cconst("clas"), 0, d_cconst(DISTRHO_PLUGIN_BRAND_ID)};
ClassId dpf_tuid_controller = {d_cconst("DPF "), d_cconst("ctrl"), 0, d_cconst(DISTRHO_PLUGIN_BRAND_ID)};
ClassId dpf_tuid_component = {d_cconst("DPF "), d_cconst("comp"), 0, d_cconst(DISTRHO_PLUGIN_BRAND_ID)};
ClassId dpf_tuid_processor = {d_cconst("DPF "), d_cconst("proc"), 0, d_cconst(DISTRHO_PLUGIN_BRAND_ID)};
ClassId dpf_tuid_view = {d_cconst("DPF "), d_cconst("view"), 0, d_cconst(DISTRHO_PLUGIN_BRAND_ID)};

namespace {

std::unique_ptr<PluginExporter> gInformationInstance;
std::string gBundlePath;
std::once_flag gBundlePathOnce;

} // namespace

std::string bundleFolderOf(const std::string& modulePath)
{
    // Walks back over three slashes. For "/p/A.vst3/Contents/x/A.so" they sit before "A.so", "x"
    // and "Contents", and the result is "/p/A.vst3". A slash at index 0 ends the search early,
    // since index - 1 would wrap and search the whole path again.
    const size_t archEnd = modulePath.rfind('/');
    if (archEnd == std::string::npos || archEnd == 0)
        return {};
    const size_t contentsEnd = modulePath.rfind('/', archEnd - 1);
    if (contentsEnd == std::string::npos || contentsEnd == 0)
        return {};
    const size_t bundleEnd = modulePath.rfind('/', contentsEnd - 1);
    if (bundleEnd == std::string::npos)
        return {};
    if (modulePath.compare(bundleEnd + 1, contentsEnd - bundleEnd - 1, "Contents") != 0)
        return {};
    if (bundleEnd == 0)
        return "/";
    return modulePath.substr(0, bundleEnd);
}

bool classIdEquals(const void* bytes, const ClassId& id) noexcept
{
    return bytes != nullptr && std::memcmp(bytes, &id[0], sizeof(ClassId)) == 0;
}

bool moduleEntry(const char* modulePath) noexcept
{
    try {
        // Only the first completed call sets the path, even if it was given null; later paths are
        // ignored. The string therefore stays put, and pointers from bundlePath remain valid
        // across exit and re-entry.
        std::call_once(gBundlePathOnce, [modulePath] {
            if (modulePath != nullptr)
                gBundlePath = bundleFolderOf(modulePath);
        });

        if (gInformationInstance)
            return true;

        InstanceOptions options;
        options.bufferSize = 512;
        options.sampleRate = 44100.0;
        options.dummy = true;
        options.bundlePath = bundlePath();
        gInformationInstance.reset(new PluginExporter(options));

        // Reached only once the instance exists, so a constructor that throws leaves the
        // identifiers as they were.
        const uint32_t uniqueId = static_cast<uint32_t>(gInformationInstance->getUniqueId());
        dpf_tuid_class[2] = uniqueId;
        dpf_tuid_controller[2] = uniqueId;
        dpf_tuid_component[2] = uniqueId;
        dpf_tuid_processor[2] = uniqueId;
        dpf_tuid_view[2] = uniqueId;
        return true;
    } catch (const std::exception& e) {
        d_stderr2("module entry failed: %s", e.what());
    } catch (...) {
        d_stderr2("module entry failed");
    }
    return false;
}

bool moduleExit() noexcept
{
    // Entries are not counted: one exit drops the instance however often entry ran, and pointers
    // from informationInstance dangle. A later entry builds a new one.
    gInformationInstance.reset();
    return true;
}

const PluginExporter* informationInstance() noexcept
{
    return gInformationInstance.get();
}

const char* bundlePath() noexcept
{
    return gBundlePath.empty() ? nullptr : gBundlePath.c_str();
}

} // namespace DISTRHO
