# Fails unless the dynamic symbols LIBRARY defines (nm -D --defined-only) are
# exactly EXPECTED: the module's C entries, and no C++ symbol.
#   cmake -DNM=nm -DLIBRARY=libkesto.so "-DEXPECTED=A;B" -P exported_symbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed: ${rc}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT names)
set(want ${EXPECTED})
list(SORT want)
if(NOT names STREQUAL want)
  list(JOIN names "\n  " shown)
  message(FATAL_ERROR "${LIBRARY} exports:\n  ${shown}\nexpected exactly: ${want}")
endif()
message(STATUS "${LIBRARY} exports exactly: ${want}")
