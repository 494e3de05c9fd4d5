#include "lx4host/rgb_image.hpp"

#include "lx4host/errors.hpp"
#include "lx4host/files.hpp"
#include "lx4host/png_encoder.hpp"

namespace lx4host {

// MinGW-w64 has no Cairo; the project's own encoder writes the file.
void writePng(const RgbImage& image, const std::string& path)
{
    std::vector<std::uint8_t> file;
    try {
        file = encodePng(image);
    } catch (const Error& error) {
        throw Error("cannot write '" + path + "': " + error.what());
    }
    replaceFileContents(path, file.data(), file.size(), "the PNG file");
}

} // namespace lx4host
