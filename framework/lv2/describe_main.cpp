// Writes the bundle's Turtle files into the bundle folder given, from an
// instance that only describes the plug-in.
//
//   lx4-lv2-describe BUNDLE_DIR
#include "description.hpp"
#include "identity.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace {

bool writeFile(const std::string& path, const std::string& text)
{
    // Binary mode keeps line ends as plain newlines on every platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closed before the check, so an error in flushing the last bytes is seen too. A file that
    // never opened also fails that check.
    file.close();
    if (!file) {
        std::fprintf(stderr, "lx4-lv2-describe: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lx4-lv2-describe BUNDLE_DIR\n");
        // Exit status 2 means wrong usage; 1 means that describing or writing failed.
        return 2;
    }
    using namespace DISTRHO;
    try {
        InstanceOptions options;
        options.dummy = true;
        const PluginExporter plugin(options);
        const std::string folder = std::string(argv[1]) + "/";
        // The description is attempted only once the manifest is written. The folder must already
        // exist, as nothing here creates it.
        const bool written = writeFile(folder + "manifest.ttl", lv2::manifestTurtle())
            && writeFile(folder + lv2::kDescriptionName, lv2::pluginTurtle(plugin));
        return written ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lx4-lv2-describe: %s\n", e.what());
        return 1;
    }
}
