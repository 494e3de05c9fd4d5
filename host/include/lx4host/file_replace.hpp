// Writing a whole file so that readers see the old contents or the new ones,
// never half of them: the bytes go to a temporary file beside it, which then
// takes the file's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lx4host {

// Throws Error: "cannot create '<temporary>': <reason>" when the temporary
// file cannot be made, "cannot write <what> '<file>': <reason>" when writing
// or replacing fails. Nothing is left behind on failure.
void replaceFileContents(const std::string& path, const std::uint8_t* data, std::size_t size, const std::string& what);

} // namespace lx4host
