# Runs an example program in a clean registry and checks its exit code and
# one value it writes: clears HKLM\KEY with PROBE (on the stand-in in a
# store of the test's own, STORE), runs PROGRAM, expects EXPECTED_EXIT,
# then reads KEY's VALUE with PROBE and expects EXPECTED_TEXT. EMULATOR, when
# set, runs both programs (Wine, qemu-user).
# Used as: cmake -DPROGRAM=... -DPROBE=... -DKEY=... -P RunExample.cmake
# EMULATOR comes as a CMake list (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR).
set(launch ${EMULATOR})
if(STORE)
  file(REMOVE "${STORE}")
  set(ENV{WRENFIELD_REGISTRY} "${STORE}")
endif()

function(run what)
  execute_process(COMMAND ${launch} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 60)
  string(REPLACE "\r" "" out "${out}")
  set(${what}_code "${code}" PARENT_SCOPE)
  set(${what}_output "${out}" PARENT_SCOPE)
  set(${what}_errors "${err}" PARENT_SCOPE)
endfunction()

run(clear ${PROBE} clear ${KEY})
if(NOT clear_code STREQUAL "0")
  message(FATAL_ERROR "the key could not be cleared (${clear_code}): ${clear_errors}")
endif()
run(program ${PROGRAM})
if(NOT program_code STREQUAL "${EXPECTED_EXIT}")
  message(FATAL_ERROR "exit code ${program_code}, expected ${EXPECTED_EXIT}\n${program_errors}")
endif()
run(read ${PROBE} read ${KEY} ${VALUE})
if(NOT read_code STREQUAL "0" OR NOT read_output STREQUAL "${EXPECTED_TEXT}\n")
  message(FATAL_ERROR "HKLM\\${KEY}\\${VALUE}: '${read_output}' (${read_code}), expected "
                      "'${EXPECTED_TEXT}'\n${read_errors}")
endif()
message(STATUS "exit code ${program_code} and HKLM\\${KEY}\\${VALUE} = ${EXPECTED_TEXT}")
