# Fails when the ELF program PROGRAM needs the shared C++ runtime or libgcc
# (a NEEDED entry of its dynamic section, as READELF -d lists it): the
# stand-in's programs link both statically. Used as:
#   cmake -DREADELF=... -DPROGRAM=... -P CheckNoSharedRuntime.cmake
execute_process(COMMAND "${READELF}" -d "${PROGRAM}" OUTPUT_VARIABLE dynamic
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${PROGRAM} failed (${status})")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${PROGRAM}: no NEEDED entry read from ${READELF} -d")
endif()
foreach(entry IN LISTS needed)
  if(entry MATCHES "\\[(libstdc\\+\\+|libgcc_s)[^]]*\\]")
    message(FATAL_ERROR "${PROGRAM} loads a shared runtime: ${entry}")
  endif()
endforeach()
message(STATUS "${PROGRAM} needs only: ${needed}")
