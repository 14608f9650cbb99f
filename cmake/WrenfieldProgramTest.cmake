# wrenfield_add_program_test(PROGRAM KEY key [RUNS n] [EXIT_CODE code...]
#                            [VALUE name type text [DESKTOP text]]...)
#
# Tests the program PROGRAM (made by wrenfield_add_program) as a process in
# every home the build has: the stand-in as CE and as the desktop (tests
# ce/program.PROGRAM and desktop/program.PROGRAM, in the Linux builds and
# the armel build under qemu) and, in a MinGW build, the real API under
# Wine (program.PROGRAM). Each test starts from a fresh HKLM\KEY (a store
# of its own on the stand-in; under Wine the key is removed from the
# prefix's registry first), runs the program RUNS times (default 1), and
# expects each run's exit code: one EXIT_CODE for every run (default 0) or
# one per run, each 0 to 255, as every home reports the code's low byte.
# Then HKLM\KEY must hold exactly the VALUEs given, each by its
# name (empty for the unnamed value), its type (REG_SZ or REG_DWORD) and its
# data: the text, or the number in decimal. DESKTOP gives the data the
# desktop profile and Wine leave where it differs from CE's. Texts compare
# exactly, an empty text included. Without tests (WRENFIELD_BUILD_TESTS off)
# the arguments are still checked and nothing is registered. The program's
# folder must come before tests/ in the top-level CMakeLists.txt.
function(wrenfield_add_program_test program)
  set(where "wrenfield_add_program_test(${program})")
  set(key "")
  set(runs 1)
  set(exit_codes "")
  set(values 0)
  # Arguments are read by position: an empty text is an argument too.
  set(i 1)
  while(i LESS ARGC)
    set(word "${ARGV${i}}")
    math(EXPR i "${i} + 1")
    if(word STREQUAL "KEY" OR word STREQUAL "RUNS")
      if(NOT i LESS ARGC)
        message(FATAL_ERROR "${where}: ${word} needs a value")
      endif()
      string(TOLOWER "${word}" field)
      set(${field} "${ARGV${i}}")
      math(EXPR i "${i} + 1")
    elseif(word STREQUAL "EXIT_CODE")
      while(i LESS ARGC AND "${ARGV${i}}" MATCHES "^-?[0-9]+$")
        list(APPEND exit_codes "${ARGV${i}}")
        math(EXPR i "${i} + 1")
      endwhile()
      if(NOT exit_codes)
        message(FATAL_ERROR "${where}: EXIT_CODE needs a number")
      endif()
      # Every home reports a process's exit code as Linux does, in 8 bits
      # (Wine passes on the low byte): another code could never be seen.
      foreach(code IN LISTS exit_codes)
        if(NOT code MATCHES "^[0-9]+$" OR code GREATER 255)
          message(FATAL_ERROR "${where}: EXIT_CODE ${code}: the homes report 0 to 255 "
                              "(the code's low byte)")
        endif()
      endforeach()
    elseif(word STREQUAL "VALUE")
      math(EXPR last "${i} + 2")
      if(NOT last LESS ARGC)
        message(FATAL_ERROR "${where}: VALUE needs a name, a type and the data")
      endif()
      set(name "${ARGV${i}}")
      math(EXPR t "${i} + 1")
      set(type "${ARGV${t}}")
      set(ce "${ARGV${last}}")
      math(EXPR i "${last} + 1")
      set(desktop "${ce}")
      if(i LESS ARGC AND "${ARGV${i}}" STREQUAL "DESKTOP")
        math(EXPR d "${i} + 1")
        if(NOT d LESS ARGC)
          message(FATAL_ERROR "${where}: DESKTOP needs the data")
        endif()
        set(desktop "${ARGV${d}}")
        math(EXPR i "${d} + 1")
      endif()
      if(NOT type MATCHES "^REG_(SZ|DWORD)$")
        message(FATAL_ERROR "${where}: VALUE \"${name}\": type ${type}, not REG_SZ or REG_DWORD")
      endif()
      if(type STREQUAL "REG_DWORD")
        foreach(number IN ITEMS "${ce}" "${desktop}")
          if(NOT number MATCHES "^(0|[1-9][0-9]*)$" OR number GREATER 4294967295)
            message(FATAL_ERROR "${where}: VALUE \"${name}\": \"${number}\" is no REG_DWORD")
          endif()
        endforeach()
      endif()
      foreach(text IN ITEMS "${name}" "${ce}" "${desktop}")
        if(text MATCHES "\n|\r|]=====]")
          message(FATAL_ERROR "${where}: VALUE \"${name}\": a line break or ]=====] in its text")
        endif()
      endforeach()
      set(value_${values}_name "${name}")
      set(value_${values}_type "${type}")
      set(value_${values}_ce "${ce}")
      set(value_${values}_desktop "${desktop}")
      math(EXPR values "${values} + 1")
    else()
      message(FATAL_ERROR "${where}: unknown argument \"${word}\"")
    endif()
  endwhile()
  if(NOT key MATCHES "^[A-Za-z0-9_. -]+(\\\\[A-Za-z0-9_. -]+)*$")
    message(FATAL_ERROR "${where}: KEY \"${key}\": one ASCII key path below HKLM is needed")
  endif()
  if(NOT runs MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "${where}: RUNS ${runs}: a number of at least 1 is needed")
  endif()
  if(NOT exit_codes)
    set(exit_codes 0)
  endif()
  list(LENGTH exit_codes codes)
  if(NOT codes EQUAL 1 AND NOT codes EQUAL runs)
    message(FATAL_ERROR "${where}: ${codes} exit codes for ${runs} runs: give one, or one per run")
  endif()
  if(codes EQUAL 1 AND runs GREATER 1)
    string(REPEAT "${exit_codes};" ${runs} repeated)
    string(REGEX REPLACE ";$" "" exit_codes "${repeated}")
  endif()

  # The expectations go to the test's script as a file: texts may hold any
  # character a command line would mangle.
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${program}.program-test.cmake)
  set(content "set(KEY [=====[${key}]=====])\nset(EXIT_CODES ${exit_codes})\nset(VALUE_COUNT ${values})\n")
  if(values GREATER 0)
    math(EXPR top "${values} - 1")
    foreach(v RANGE ${top})
      string(APPEND content "set(VALUE_${v}_NAME [=====[${value_${v}_name}]=====])\n"
                            "set(VALUE_${v}_TYPE ${value_${v}_type})\n"
                            "set(VALUE_${v}_CE [=====[${value_${v}_ce}]=====])\n"
                            "set(VALUE_${v}_DESKTOP [=====[${value_${v}_desktop}]=====])\n")
    endforeach()
  endif()
  file(WRITE ${file} "${content}")

  # The tests are registered with the other tests, under tests/, which the
  # top-level CMakeLists.txt adds after the programs' folders.
  get_property(registered GLOBAL PROPERTY WRENFIELD_PROGRAM_TESTS_REGISTERED)
  if(registered)
    message(FATAL_ERROR "${where}: called after tests/ was read; add the program's folder "
                        "before tests/ in the top-level CMakeLists.txt")
  endif()
  set_property(GLOBAL APPEND PROPERTY WRENFIELD_PROGRAM_TESTS
               "${program}|${file}|${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# wrenfield_register_program_tests(): registers the tests of every program
# that asked for one (tests/programs/CMakeLists.txt calls it once).
function(wrenfield_register_program_tests)
  set_property(GLOBAL PROPERTY WRENFIELD_PROGRAM_TESTS_REGISTERED ON)
  if(NOT WRENFIELD_BUILD_TESTS)
    return()
  endif()
  get_property(requests GLOBAL PROPERTY WRENFIELD_PROGRAM_TESTS)
  foreach(request IN LISTS requests)
    string(REPLACE "|" ";" request "${request}")
    _wrenfield_register_program_test(${request})
  endforeach()
endfunction()

function(_wrenfield_register_program_test program file folder)
  include(${file})
  wrenfield_test_platforms(platforms)
  foreach(platform IN LISTS platforms)
    if(platform STREQUAL "none")
      # The real API under Wine answers as the desktop.
      set(platform "")
      set(profile desktop)
      set(test_name program.${program})
      set(store "")
    else()
      set(profile ${platform})
      set(test_name ${platform}/program.${program})
      set(store ${folder}/${program}-${platform}.reg)
    endif()
    add_test(NAME ${test_name}
             COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}>
                     -DPROBE=$<TARGET_FILE:registry_probe>
                     "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DSTORE=${store}
                     -DPROFILE=${profile} -DEXPECTATIONS=${file}
                     -P ${PROJECT_SOURCE_DIR}/cmake/RunProgramInHome.cmake)
    set_tests_properties(${test_name} PROPERTIES LABELS program TIMEOUT 300)
    wrenfield_test_environment(environment "${platform}")
    if(environment)
      set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${environment}")
    endif()
    if(NOT store)
      # Every test under one Wine prefix shares its registry.
      set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK wine-key-${KEY})
    endif()
  endforeach()
endfunction()
