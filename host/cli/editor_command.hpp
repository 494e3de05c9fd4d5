// lx4-host editor: what its arguments mean, apart from running it, so that
// they can be checked on their own.
#pragma once

#include "command_line.hpp"
#include "state_file.hpp"

#include <string>
#include <vector>

namespace lx4host::cli {

// "--click X,Y@T": a press and release of the primary button at the
// editor's point (X, Y), T seconds after the editor opened.
struct TimedClick {
    int x = 0;
    int y = 0;
    double seconds = 0;
};

inline constexpr double kEditorDefaultSeconds = 3;
inline constexpr double kEditorMaxSeconds = 3600;

struct EditorSettings {
    std::string bundle;
    double seconds = kEditorDefaultSeconds;
    std::vector<TimedClick> clicks; // in command-line order
    std::string pngPath;
    StateFiles state;
};

// "250,100@1.5" -> {250, 100, 1.5}. X and Y are whole numbers from 0, T a
// number from 0; anything else is a UsageError naming the option.
TimedClick parseClick(const std::string& text);

// Every option read and checked against the others (each click's T below
// --seconds). Throws UsageError.
EditorSettings readEditorSettings(const ParsedArguments& arguments);

// Throws UsageError for the first click outside an editor of this size.
void checkClicksInside(const std::vector<TimedClick>& clicks, int width, int height);

} // namespace lx4host::cli
