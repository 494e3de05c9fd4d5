// Stereo 32-bit IEEE float WAV files, written block by block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace lx4host {

// RIFF/WAVE with a "fmt " chunk (format 3, 18 bytes), a "fact" chunk and a
// "data" chunk. The header first describes an empty file; finish() writes the
// final sizes.
// Every failure throws Error naming the file and the system's reason.
class StereoWavWriter {
public:
    static constexpr std::uint32_t kHeaderBytes = 58;
    static constexpr std::uint32_t kBytesPerFrame = 8;
    // The format's 32-bit RIFF size bounds the data chunk.
    static constexpr std::uint64_t kMaxFrames = (0xFFFFFFFFull - (kHeaderBytes - 8)) / kBytesPerFrame;

    StereoWavWriter(const std::string& path, std::uint32_t sampleRate);
    // Closes without reporting errors when finish() was not called; the file
    // is then left with whatever sizes were last written.
    ~StereoWavWriter();

    StereoWavWriter(const StereoWavWriter&) = delete;
    StereoWavWriter& operator=(const StereoWavWriter&) = delete;

    void append(const float* left, const float* right, std::size_t frames);

    // Writes the final sizes and closes the file.
    void finish();

    std::uint64_t framesWritten() const noexcept { return framesWritten_; }
    const std::string& path() const noexcept { return path_; }

private:
    void writeHeader(std::uint64_t frames);
    [[noreturn]] void fail(const std::string& what) const;

    std::string path_;
    std::uint32_t sampleRate_;
    std::FILE* file_ = nullptr;
    std::uint64_t framesWritten_ = 0;
};

} // namespace lx4host
