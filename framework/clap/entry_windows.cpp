// The DLL's one export on Windows: clap_entry (exports_windows.def).
#include "clap/module.hpp"

extern "C" const clap::PluginEntry clap_entry = DISTRHO::clapEntry();
