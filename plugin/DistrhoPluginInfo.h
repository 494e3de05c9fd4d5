// Build-time configuration of the framework for this plug-in: the values the
// framework reads.
//
// What the framework decides by itself, so that no setting here could change
// it: an effect in every format (no instrument), no MIDI or other event bus,
// no parameters, no tail, a latency of 0 unless the plug-in sets one
// (Plugin::setLatency), no process context fields, one state that
// is always asked of the plug-in (never a cached value), direct access from
// the editor to its plug-in, an editor drawn with anti-aliased NanoVG at a
// size the user cannot change, the embedded default font, and no separate
// edit-controller class. The plug-in's identity beyond the texts below comes
// from Input (unique identifier, maker, version, state).
#pragma once

#define DISTRHO_PLUGIN_NAME "Tarnik Tendra LX-4 Input"
#define DISTRHO_PLUGIN_BRAND "Quilbex"
// Four characters, the first in the most significant byte: the last word of
// every class identifier.
#define DISTRHO_PLUGIN_BRAND_ID "Quil"
// The LV2 plug-in's URI: hosts keep it in sessions and presets, so it never
// changes.
#define DISTRHO_PLUGIN_URI "urn:quilbex:lx4-input"

#define DISTRHO_PLUGIN_NUM_INPUTS 2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2
// The framework reads and writes no program entry; it accepts no other value.
#define DISTRHO_PLUGIN_WANT_PROGRAMS 0

#define DISTRHO_UI_DEFAULT_WIDTH 500
#define DISTRHO_UI_DEFAULT_HEIGHT 152

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx"
#define DISTRHO_PLUGIN_VST3_SDK_VERSION "VST 3.7.4"

// The CLAP plug-in's identifier, the maker's reverse domain and the
// plug-in's name, and its feature words.
#define DISTRHO_PLUGIN_CLAP_ID "com.quilbex.lx4-input"
#define DISTRHO_PLUGIN_CLAP_FEATURES "audio-effect", "stereo"
