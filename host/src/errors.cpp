/*
 * Turns plug-in result codes into readable text and exceptions: requireOk throws a PluginCallError
 * whose message names the call and its result.
 */
#include "lx4host/errors.hpp"

namespace lx4host {

namespace {

const char* knownResultName(vst3::tresult result)
{
    switch (result) {
    case vst3::kNoInterface: return "kNoInterface";
    case vst3::kResultOk: return "kResultOk";
    case vst3::kResultFalse: return "kResultFalse";
    case vst3::kInvalidArgument: return "kInvalidArgument";
    case vst3::kNotImplemented: return "kNotImplemented";
    case vst3::kInternalError: return "kInternalError";
    case vst3::kNotInitialized: return "kNotInitialized";
    case vst3::kOutOfMemory: return "kOutOfMemory";
    // Null lets resultName supply its own wording: an unlisted 99 reads "unknown result (99)".
    default: return nullptr;
    }
}

} // namespace

std::string inQuotes(const std::string& text)
{
    return "'" + text + "'";
}

std::string resultName(vst3::tresult result)
{
    const char* name = knownResultName(result);
    return std::string(name != nullptr ? name : "unknown result") + " (" + std::to_string(result) + ")";
}

// The base class is initialised first and copies call into the message, so moving call afterwards
// loses nothing.
PluginCallError::PluginCallError(std::string call, vst3::tresult result)
    : Error(call + " returned " + resultName(result)), call_(std::move(call)), result_(result)
{
}

void requireOk(vst3::tresult result, const std::string& call)
{
    // kResultFalse throws too.
    if (result != vst3::kResultOk)
        throw PluginCallError(call, result);
}

} // namespace lx4host
