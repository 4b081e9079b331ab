# Runs kesto-scenario on one script and checks what it printed.
#   -DTOOL=... -DSCRIPT=...        the program and the script ("-": INPUT from -DINPUT)
#   -DEXPECTED_OUT=file            standard output must equal the file
#   -DEXPECTED_ERR=text            standard error must be exactly this one line
#   -DEXPECTED_RC=n                the exit code (default 0)
#   -DACTUAL=file                  where the output is kept for comparing by hand
if(NOT DEFINED EXPECTED_RC)
  set(EXPECTED_RC 0)
endif()
set(input_args)
if(DEFINED INPUT)
  set(input_args INPUT_FILE ${INPUT})
endif()
execute_process(
  COMMAND ${TOOL} ${SCRIPT}
  ${input_args}
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc
  TIMEOUT 120)

set(failed FALSE)
if(NOT rc STREQUAL EXPECTED_RC)
  message(SEND_ERROR "exit code ${rc}, expected ${EXPECTED_RC}\nstderr: ${err}")
  set(failed TRUE)
endif()
if(DEFINED EXPECTED_ERR AND NOT err STREQUAL "${EXPECTED_ERR}\n")
  message(SEND_ERROR "stderr:\n${err}expected:\n${EXPECTED_ERR}")
  set(failed TRUE)
endif()
if(NOT DEFINED EXPECTED_ERR AND NOT err STREQUAL "")
  message(SEND_ERROR "unexpected stderr:\n${err}")
  set(failed TRUE)
endif()
if(DEFINED EXPECTED_OUT)
  file(READ ${EXPECTED_OUT} want)
  if(DEFINED ACTUAL)
    file(WRITE ${ACTUAL} "${out}")
  endif()
  if(NOT out STREQUAL want)
    set(shown "")
    if(DEFINED ACTUAL)
      execute_process(COMMAND diff -u ${EXPECTED_OUT} ${ACTUAL} OUTPUT_VARIABLE shown)
    endif()
    if(shown STREQUAL "")
      set(shown "got:\n${out}")
    endif()
    message(SEND_ERROR "the transcript differs from ${EXPECTED_OUT}:\n${shown}")
    set(failed TRUE)
  endif()
endif()
if(failed)
  message(FATAL_ERROR "scenario ${SCRIPT} failed")
endif()
