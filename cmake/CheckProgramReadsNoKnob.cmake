# Fails when the program PROGRAM carries the name of a test-only setting:
# fault injection and the heap report belong to the test heap, which only
# test executables link. Used as: cmake -DPROGRAM=... -P CheckProgramReadsNoKnob.cmake
set(knobs WRENFIELD_HEAP_FAIL WRENFIELD_HEAP_REPORT)
foreach(knob IN LISTS knobs)
  file(STRINGS "${PROGRAM}" found REGEX "${knob}")
  if(found)
    message(FATAL_ERROR "${PROGRAM} contains \"${knob}\": the program must not read it")
  endif()
endforeach()
message(STATUS "${PROGRAM} names none of: ${knobs}")
