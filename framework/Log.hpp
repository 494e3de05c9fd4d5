// Diagnostic output of the framework layer.
//
// d_stdout writes to standard output, d_stderr and d_stderr2 to standard error,
// each line as "[dpf] " + message + newline. With DPF_CAPTURE_CONSOLE_OUTPUT set
// in the environment each appends to its own file in /tmp instead.
#pragma once

#include <cstdio>

namespace DISTRHO {

void d_stdout(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));
void d_stderr(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));
void d_stderr2(const char* fmt, ...) noexcept __attribute__((format(printf, 1, 2)));

// Writes the "assertion failure" line for a failed internal check.
void d_safe_assert(const char* assertion, const char* file, int line) noexcept;

} // namespace DISTRHO

// A failed internal check is never fatal: it is logged and the operation
// returns its failure value.
#define DISTRHO_SAFE_ASSERT_RETURN(cond, ret) \
    do { if (!(cond)) { ::DISTRHO::d_safe_assert(#cond, __FILE__, __LINE__); return ret; } } while (0)

#define DISTRHO_SAFE_ASSERT(cond) \
    do { if (!(cond)) ::DISTRHO::d_safe_assert(#cond, __FILE__, __LINE__); } while (0)
