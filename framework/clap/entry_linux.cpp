// The binary's one export on Linux: clap_entry (exports_linux.map).
#include "clap/module.hpp"

extern "C" __attribute__((visibility("default"))) const clap::PluginEntry clap_entry = DISTRHO::clapEntry();
