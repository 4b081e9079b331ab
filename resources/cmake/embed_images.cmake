# Writes OUTPUT, a C++ source that holds the bytes of each file of FILES
# (comma-separated names inside INPUT_DIR) as a constant array, and defines
# kesto::embedded::file_bytes(), which returns them by file name.
#   cmake -DINPUT_DIR=... -DFILES=a.ico,b.cur -DOUTPUT=....cpp -P embed_images.cmake

string(REPLACE "," ";" files "${FILES}")

set(arrays "")
set(lookups "")
foreach(name IN LISTS files)
  file(READ "${INPUT_DIR}/${name}" hex HEX)
  if(hex STREQUAL "")
    message(FATAL_ERROR "${INPUT_DIR}/${name} is empty or missing")
  endif()
  string(MAKE_C_IDENTIFIER "${name}" id)
  # Sixteen bytes (32 hex digits) to a line.
  string(LENGTH "${hex}" length)
  set(bytes "")
  foreach(at RANGE 0 ${length} 32)
    string(SUBSTRING "${hex}" ${at} 32 line)
    if(NOT line STREQUAL "")
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " line "${line}")
      string(STRIP "${line}" line)
      string(APPEND bytes "    ${line}\n")
    endif()
  endforeach()
  string(APPEND arrays "constexpr std::uint8_t ${id}[] = {\n${bytes}};\n\n")
  string(APPEND lookups "    if (file_name == \"${name}\")\n        return ${id};\n")
endforeach()

set(source "// Generated at build time from resources/images; do not edit.
#include \"resources/embedded_images.h\"

namespace kesto::embedded {
namespace {

${arrays}} // namespace

std::span<const std::uint8_t> file_bytes(std::string_view file_name) {
${lookups}    return {};
}

} // namespace kesto::embedded
")

file(WRITE "${OUTPUT}" "${source}")
