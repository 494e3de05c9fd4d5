// The framework's diagnostics during a fuzzing run, kept in a file of fixed
// size that always holds the newest lines: the run writes millions of them,
// and the ones just before a failure are the ones worth reading.
//
// The file is a 16-byte header "next NNNNNNNNNN\n" followed by the ring;
// the ring's newest byte is just before offset NNNNNNNNNN of the ring, its
// oldest at that offset. The file is mapped into memory, so a line costs no
// system call and whatever was written survives the process dying at any
// point. tests/fuzz/run.sh prints it in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzlog {

constexpr std::size_t kHeaderBytes = 16;

// Creates (or empties) the file at path with a ring of ringBytes and sends
// the framework's capture files there. False, with errno set, when the file
// cannot be made or mapped.
bool open(const char* path, std::size_t ringBytes);

// Whole lines, and bytes, the framework has written since open.
std::uint64_t lines();
std::uint64_t bytes();

// The last line the framework wrote, without its newline (at most 255
// bytes of it); empty before the first.
std::string lastLine();

} // namespace fuzzlog
