// A capture device's identifier as text: what a Source's id, the state
// "device" and the host's chunk hold. miniaudio's identifier record is a union
// whose field depends on the audio service, so each platform's file reads the
// field of its own service.
#pragma once

#include "MiniaudioConfig.h"

#include <string>

namespace DISTRHO {

// The identifier text of a record; empty when the record holds none.
std::string identifierText(const ma_device_id& id);

// The record whose identifier text is `text`; false, with `id` cleared, when
// no record has that text (too long for the record, or not text the service
// uses).
bool identifierRecord(const std::string& text, ma_device_id& id);

} // namespace DISTRHO
