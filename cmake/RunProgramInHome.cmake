# The test behind wrenfield_add_program_test, in one home: starts from a
# fresh HKLM\KEY, runs PROGRAM once for each entry of EXIT_CODES and expects
# that exit code of it, then expects HKLM\KEY to hold exactly the values of
# EXPECTATIONS, as PROFILE (ce or desktop) leaves them. PROBE clears and
# shows the key; EMULATOR, when set, runs both programs (Wine, qemu-user).
# STORE, on the stand-in, is the test's own store file.
# Used as: cmake -DPROGRAM=... -DPROBE=... -DPROFILE=... -DEXPECTATIONS=...
#                -P RunProgramInHome.cmake
# Policies as of this version: lists keep their empty elements (CMP0007),
# if() reads no quoted argument as a variable (CMP0054), and the rest.
cmake_minimum_required(VERSION 3.20)

include(${EXPECTATIONS})
set(launch ${EMULATOR})
if(STORE)
  # The store and the change log beside it: a run killed earlier may have
  # left one.
  file(REMOVE "${STORE}" "${STORE}.log")
  set(ENV{WRENFIELD_REGISTRY} "${STORE}")
endif()

function(run what)
  execute_process(COMMAND ${launch} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE err TIMEOUT 120)
  string(REPLACE "\r" "" out "${out}")
  set(${what}_code "${code}" PARENT_SCOPE)
  set(${what}_output "${out}" PARENT_SCOPE)
  set(${what}_errors "${err}" PARENT_SCOPE)
endfunction()

run(clear ${PROBE} clear ${KEY})
if(NOT clear_code STREQUAL "0")
  message(FATAL_ERROR "HKLM\\${KEY} could not be cleared (${clear_code}): ${clear_errors}")
endif()

set(run_number 0)
foreach(expected_exit IN LISTS EXIT_CODES)
  math(EXPR run_number "${run_number} + 1")
  run(program ${PROGRAM})
  if(NOT program_code STREQUAL "${expected_exit}")
    message(FATAL_ERROR "run ${run_number}: exit code ${program_code}, expected ${expected_exit}\n"
                        "${program_errors}")
  endif()
endforeach()

# The probe's lines: NAME <tab> TYPE <tab> DATA, escaped as it escapes them.
function(escape text var)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\t" "\\x09" text "${text}")
  string(REPLACE ";" "\\x3b" text "${text}")
  unbracket("${text}" text)
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# A CMake list keeps a ';' between '[' and ']' inside one element, so the
# brackets of both sides are spelled as the probe spells a unit it escapes
# (a '\' of the data itself is doubled, so the spelling stays apart).
function(unbracket text var)
  string(REPLACE "[" "\\x5b" text "${text}")
  string(REPLACE "]" "\\x5d" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

set(expected "")
if(VALUE_COUNT GREATER 0)
  math(EXPR top "${VALUE_COUNT} - 1")
  string(TOUPPER "${PROFILE}" profile)
  foreach(v RANGE ${top})
    escape("${VALUE_${v}_NAME}" name)
    escape("${VALUE_${v}_${profile}}" data)
    list(APPEND expected "${name}\t${VALUE_${v}_TYPE}\t${data}")
  endforeach()
endif()

run(dump ${PROBE} dump ${KEY})
set(actual "")
if(dump_code STREQUAL "3")
  set(shown "(no key HKLM\\${KEY})")
elseif(dump_code STREQUAL "0")
  set(shown "${dump_output}")
  string(REGEX REPLACE "\n$" "" lines "${dump_output}")
  unbracket("${lines}" lines)
  if(NOT lines STREQUAL "")
    string(REPLACE "\n" ";" actual "${lines}")
  endif()
else()
  message(FATAL_ERROR "HKLM\\${KEY} could not be read (${dump_code}): ${dump_errors}")
endif()
# Wine and the stand-in list values in orders of their own.
list(SORT expected)
list(SORT actual)
if(NOT "${actual}" STREQUAL "${expected}" OR (dump_code STREQUAL "3" AND VALUE_COUNT GREATER 0))
  string(REPLACE ";" "\n" wanted "${expected}")
  message(FATAL_ERROR "HKLM\\${KEY} after ${run_number} runs (${PROFILE}):\n${shown}\n"
                      "expected:\n${wanted}")
endif()
list(LENGTH expected count)
message(STATUS "${run_number} runs with their exit codes; HKLM\\${KEY} holds the ${count} values")
