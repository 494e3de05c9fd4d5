// Writes one line through each of the framework's log functions, with the
// token given as the first argument; used by the logging tests in a fresh
// process, since the log destinations are chosen once per process.
#include "Log.hpp"

int main(int argc, char** argv)
{
    const char* token = argc > 1 ? argv[1] : "";
    DISTRHO::d_stdout("stdout %s", token);
    DISTRHO::d_stderr("stderr %s", token);
    DISTRHO::d_stderr2("stderr2 %s", token);
    return 0;
}
