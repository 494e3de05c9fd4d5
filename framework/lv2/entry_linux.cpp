// The binary's exported entry points: the plug-in's descriptor and its
// editor's, both in this one binary. Nothing else is exported.
#include "plugin.hpp"
#include "ui.hpp"

#define LX4_EXPORT extern "C" __attribute__((visibility("default")))

LX4_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) noexcept
{
    return index == 0 ? DISTRHO::lv2::pluginDescriptor() : nullptr;
}

LX4_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) noexcept
{
    return index == 0 ? DISTRHO::lv2::uiDescriptor() : nullptr;
}
