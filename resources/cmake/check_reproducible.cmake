# Runs gen_images.py into a fresh folder and fails unless its output is the
# same set of files, byte for byte, as images/ and icons/ in SOURCE_DIR.
#   cmake -DPYTHON=... -DSOURCE_DIR=... -DWORK_DIR=... -P check_reproducible.cmake

string(RANDOM LENGTH 12 tag)
set(out "${WORK_DIR}/reproduce-${tag}")
file(MAKE_DIRECTORY "${out}")

execute_process(
  COMMAND "${PYTHON}" "${SOURCE_DIR}/gen_images.py" --out "${out}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE "${out}")
  message(FATAL_ERROR "gen_images.py failed: ${rc}")
endif()

set(problems "")
foreach(folder images icons)
  file(GLOB kept RELATIVE "${SOURCE_DIR}/${folder}" "${SOURCE_DIR}/${folder}/*")
  file(GLOB made RELATIVE "${out}/${folder}" "${out}/${folder}/*")
  list(SORT kept)
  list(SORT made)
  if(NOT kept STREQUAL made)
    string(APPEND problems "\n  ${folder}/ holds [${kept}], the script wrote [${made}]")
    continue()
  endif()
  foreach(name IN LISTS kept)
    execute_process(
      COMMAND "${CMAKE_COMMAND}" -E compare_files
              "${SOURCE_DIR}/${folder}/${name}" "${out}/${folder}/${name}"
      RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      string(APPEND problems "\n  ${folder}/${name} differs from a fresh run")
    endif()
  endforeach()
endforeach()

file(REMOVE_RECURSE "${out}")
if(problems)
  message(FATAL_ERROR "Generated images are not reproduced:${problems}")
endif()
message(STATUS "images/ and icons/ match a fresh run of gen_images.py")
