// The entry point on Windows: the arguments as Windows holds them, in
// UTF-16 (wmain; the narrow main would get them in the ANSI code page, which
// cannot hold every file name), in UTF-8 from here on.
#include "entry.hpp"

#include "platform/utf_windows.hpp"

extern "C" int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(lx4platform::wideToUtf8(argv[i]));
    return lx4host::cli::runTool(arguments);
}
