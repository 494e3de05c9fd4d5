/*
 * Gives the plug-in base class its default behaviour and the per-instance values behind its
 * getters. Construction takes those values from nextInstanceOptions(), so the options must be
 * filled in before a plug-in is created. The getters then read pData, and the virtual defaults
 * stand for a plug-in with no description, home page or state.
 */
#include "DistrhoPlugin.hpp"

#include "DistrhoPluginInfo.h"
#include "Log.hpp"
#include "PluginPrivateData.hpp"

#include <string>

namespace DISTRHO {

// The wrappers offer a host no parameters and no programs, and read no
// program entry from a chunk.
static_assert(DISTRHO_PLUGIN_WANT_PROGRAMS == 0, "the framework supports no programs");

Plugin::Plugin(uint32_t parameterCount, uint32_t programCount, uint32_t stateCount)
    : pData(new PrivateData{nextInstanceOptions().sampleRate,
                            nextInstanceOptions().bufferSize,
                            nextInstanceOptions().dummy,
                            nextInstanceOptions().selfTest,
                            nextInstanceOptions().bundlePath != nullptr ? nextInstanceOptions().bundlePath : "",
                            stateCount})
{
    // A nonzero count is only logged: construction goes on and the count is not kept.
    DISTRHO_SAFE_ASSERT(parameterCount == 0);
    DISTRHO_SAFE_ASSERT(programCount == 0);
}

Plugin::~Plugin()
{
    delete pData;
}

double Plugin::getSampleRate() const noexcept { return pData->sampleRate; }
uint32_t Plugin::getBufferSize() const noexcept { return pData->bufferSize; }
bool Plugin::isDummyInstance() const noexcept { return pData->dummy; }
bool Plugin::isSelfTestInstance() const noexcept { return pData->selfTest; }

void Plugin::setLatency(uint32_t frames) noexcept { pData->latency.store(frames); }

// The constructor turns a null path into an empty string; this turns it back into null. The
// returned pointer belongs to pData, so it must not outlive the instance.
const char* Plugin::getBundlePath() const noexcept
{
    return pData->bundlePath.empty() ? nullptr : pData->bundlePath.c_str();
}

const char* Plugin::getName() const { return DISTRHO_PLUGIN_NAME; }
const char* Plugin::getDescription() const { return ""; }
const char* Plugin::getHomePage() const { return ""; }

// Names count from 1 though index counts from 0: input 0 becomes "Audio Input 1" with symbol
// "audio_in_1".
void Plugin::initAudioPort(bool input, uint32_t index, AudioPort& port)
{
    const std::string number = std::to_string(index + 1);
    port.hints = 0;
    port.groupId = kPortGroupNone;
    if (input) {
        port.name = String("Audio Input " + number);
        port.symbol = String("audio_in_" + number);
    } else {
        port.name = String("Audio Output " + number);
        port.symbol = String("audio_out_" + number);
    }
}

void Plugin::initState(uint32_t, State&) {}

String Plugin::getState(const char*) const { return String(); }

void Plugin::setState(const char*, const char*) {}

} // namespace DISTRHO
