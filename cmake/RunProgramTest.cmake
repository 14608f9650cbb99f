# Runs PROGRAM (through EMULATOR when cross-compiled) and checks its exit
# code against EXPECTED_EXIT and its standard output against the lines in
# EXPECTED_OUTPUT_FILE. Used as: cmake -DPROGRAM=... -P RunProgramTest.cmake
set(command ${PROGRAM})
if(EMULATOR)
  separate_arguments(emulator NATIVE_COMMAND "${EMULATOR}")
  set(command ${emulator} ${PROGRAM})
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE exit_code OUTPUT_VARIABLE output
                ERROR_VARIABLE errors TIMEOUT 60)
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT exit_code STREQUAL "${EXPECTED_EXIT}")
  message(FATAL_ERROR "exit code ${exit_code}, expected ${EXPECTED_EXIT}\n"
                      "output:\n${output}\nerrors:\n${errors}")
endif()
if(EXPECTED_OUTPUT_FILE)
  file(READ ${EXPECTED_OUTPUT_FILE} expected)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "output differs.\nexpected:\n${expected}\nactual:\n${output}")
  endif()
endif()
message(STATUS "exit code ${exit_code} as expected")
