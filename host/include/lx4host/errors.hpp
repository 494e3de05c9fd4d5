// Error reporting shared by the host library and the command-line tool.
#pragma once

#include "vst3/interfaces.hpp"

#include <stdexcept>
#include <string>

namespace lx4host {

// Any failure the host detects: a bundle that cannot be loaded, a plug-in
// that refuses a call, a file that cannot be written.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A plug-in call that answered something other than kResultOk.
class PluginCallError : public Error {
public:
    PluginCallError(std::string call, vst3::tresult result);

    const std::string& call() const noexcept { return call_; }
    vst3::tresult result() const noexcept { return result_; }

private:
    std::string call_;
    vst3::tresult result_;
};

// "kInvalidArgument (2)"; codes outside the known set read "unknown result (N)".
std::string resultName(vst3::tresult result);

// A path or name as error messages show it: 'text'. (Not "quoted": std::quoted
// would be found beside it wherever <iomanip> is included.)
std::string inQuotes(const std::string& text);

// Throws PluginCallError unless result is kResultOk.
void requireOk(vst3::tresult result, const std::string& call);

} // namespace lx4host
