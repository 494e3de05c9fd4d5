/* How miniaudio is built for this plug-in. Every file that includes
   miniaudio.h includes it through this header, so all of them agree on the
   library's configuration (its structures depend on the enabled backends). */
#pragma once

#define MA_NO_DECODING
#define MA_NO_ENCODING
#define MA_NO_GENERATION
#define MA_NO_ENGINE
#define MA_NO_NODE_GRAPH
#define MA_NO_RESOURCE_MANAGER
#define MA_ENABLE_ONLY_SPECIFIC_BACKENDS
#define MA_ENABLE_CUSTOM
#if defined(__APPLE__)
#define MA_ENABLE_COREAUDIO
#elif defined(_WIN32)
#define MA_ENABLE_WASAPI
#else
#define MA_ENABLE_PULSEAUDIO
#endif

#include <miniaudio.h>
