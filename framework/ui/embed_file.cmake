# Writes a C++ source that holds a file's bytes as an array, at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DSYMBOL=<name> -DNAMESPACE=<ns> -P embed_file.cmake
# The array is DISTRHO::<NAMESPACE>::<SYMBOL>, its length <SYMBOL>_size.
foreach(var INPUT OUTPUT SYMBOL NAMESPACE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_file.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "embed_file.cmake: ${INPUT} does not exist")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "embed_file.cmake: ${INPUT} is empty")
endif()
# Sixteen bytes (32 hexadecimal digits) a line, then every byte as 0xNN.
set(line_pattern "")
foreach(i RANGE 1 32)
  string(APPEND line_pattern "[0-9a-f]")
endforeach()
string(REGEX REPLACE "(${line_pattern})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by embed_file.cmake; do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace DISTRHO {\nnamespace ${NAMESPACE} {\n\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const std::size_t ${SYMBOL}_size;\n\n"
  "alignas(16) const unsigned char ${SYMBOL}[${size}] = {\n${bytes}};\n"
  "const std::size_t ${SYMBOL}_size = ${size};\n\n"
  "} // namespace ${NAMESPACE}\n} // namespace DISTRHO\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
