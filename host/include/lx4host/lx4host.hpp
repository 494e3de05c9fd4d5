// Everything the lx4 host library offers, in one include.
#pragma once

#include "lx4host/editor_window.hpp"
#include "lx4host/errors.hpp"
#include "lx4host/host_application.hpp"
#include "lx4host/host_object.hpp"
#include "lx4host/level_meter.hpp"
#include "lx4host/memory_stream.hpp"
#include "lx4host/module.hpp"
#include "lx4host/plugin_instance.hpp"
#include "lx4host/ref_ptr.hpp"
#include "lx4host/rgb_image.hpp"
#include "lx4host/run_loop.hpp"
#include "lx4host/text.hpp"
#include "lx4host/tone_analysis.hpp"
#include "lx4host/wav_writer.hpp"
