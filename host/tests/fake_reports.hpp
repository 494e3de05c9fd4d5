// What both fake plug-ins (fake_plugin.cpp, VST3; fake_clap_plugin.cpp,
// CLAP) share: their switches from LX4_FAKE_PLUGIN, and their reports,
// handed to lx4FakePluginEvent when the loading program exports one and
// appended, one a line, to the file named by LX4_FAKE_LOG when that is set.
// Each fake compiles its own copy (a module of its own).
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lx4fake {

using Observer = void (*)(const char* event);

struct Reports {
    Observer observer = nullptr;
    std::string switches;
    std::string logPath;
};

inline Reports& reports()
{
    static Reports state;
    return state;
}

// Reads the switches and finds the observer again.
inline void readSwitches()
{
    Reports& state = reports();
    state.observer = reinterpret_cast<Observer>(dlsym(RTLD_DEFAULT, "lx4FakePluginEvent"));
    const char* switches = std::getenv("LX4_FAKE_PLUGIN");
    state.switches = switches != nullptr ? switches : "";
    const char* logPath = std::getenv("LX4_FAKE_LOG");
    state.logPath = logPath != nullptr ? logPath : "";
}

inline void report(const std::string& event)
{
    const Reports& state = reports();
    if (state.observer != nullptr)
        state.observer(event.c_str());
    if (!state.logPath.empty()) {
        if (std::FILE* log = std::fopen(state.logPath.c_str(), "a")) {
            std::fprintf(log, "%s\n", event.c_str());
            std::fclose(log);
        }
    }
}

inline bool switchedOn(const std::string& name)
{
    const std::string padded = "," + reports().switches + ",";
    return padded.find("," + name + ",") != std::string::npos;
}

} // namespace lx4fake
