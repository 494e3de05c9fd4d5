// The entry point on Linux and macOS: the arguments are the bytes the
// program was given, which are UTF-8 where names are.
#include "entry.hpp"

int main(int argc, char** argv)
{
    return lx4host::cli::runTool(std::vector<std::string>(argv + 1, argv + argc));
}
