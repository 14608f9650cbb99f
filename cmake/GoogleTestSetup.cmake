# GoogleTest, built from Debian's source package so every home (native,
# sanitizer, MinGW, ARM) compiles it with the same compiler and flags.

set(WRENFIELD_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(NOT EXISTS ${WRENFIELD_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found at ${WRENFIELD_GTEST_SOURCE}: "
                      "install Debian's googletest package")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${WRENFIELD_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

include(GoogleTest)

# The platforms the stand-in behaves as (WRENFIELD_PLATFORM): each test of
# the stand-in runs once in each, named ce/... and desktop/..., unless it
# pins the behaviour of one alone. Against the real API a test runs once.
set(WRENFIELD_TEST_PLATFORMS ce desktop)

# wrenfield_test_environment(VAR PLATFORM) sets VAR to the environment a test
# runs with: the sanitizer settings in the sanitizer build and, on the
# stand-in, WRENFIELD_PLATFORM=PLATFORM (PLATFORM may be empty).
function(wrenfield_test_environment var platform)
  set(environment "")
  if(WRENFIELD_SANITIZE)
    set(environment ${WRENFIELD_SANITIZER_ENVIRONMENT})
  endif()
  if(WRENFIELD_HOST AND platform)
    list(APPEND environment "WRENFIELD_PLATFORM=${platform}")
  endif()
  set(${var} "${environment}" PARENT_SCOPE)
endfunction()

# wrenfield_test_platforms(VAR [PLATFORMS p...]) sets VAR to the platforms
# a test registers for: the ones given, all of them by default, or one
# empty entry against the real API.
function(wrenfield_test_platforms var)
  cmake_parse_arguments(ARG "" "" "PLATFORMS" ${ARGN})
  if(NOT WRENFIELD_HOST)
    set(${var} "none" PARENT_SCOPE)
  elseif(ARG_PLATFORMS)
    set(${var} ${ARG_PLATFORMS} PARENT_SCOPE)
  else()
    set(${var} ${WRENFIELD_TEST_PLATFORMS} PARENT_SCOPE)
  endif()
endfunction()

# Registers a test executable, linked with the test heap: each GoogleTest
# case becomes a CTest test,
# once for each platform (wrenfield_test_platforms; PLATFORMS narrows it),
# with TIMEOUT seconds (default 300).
function(wrenfield_add_test_suite target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "PLATFORMS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  wrenfield_test_target(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main test_heap)
  wrenfield_test_platforms(platforms PLATFORMS ${ARG_PLATFORMS})
  foreach(platform IN LISTS platforms)
    if(platform STREQUAL "none")
      set(platform "")
      set(prefix "")
    else()
      set(prefix "${platform}/")
    endif()
    set(tests ${target}_${platform}_TESTS)
    gtest_discover_tests(${target}
      TEST_PREFIX "${prefix}"
      TEST_LIST ${tests}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    # The environment is set once the tests are known: passed through
    # gtest_discover_tests, a list of several entries keeps only the first.
    wrenfield_test_environment(environment "${platform}")
    if(environment)
      set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_${platform}_environment.cmake)
      file(WRITE ${script}
           "if(${tests})\n"
           "  set_tests_properties(\${${tests}} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
           "endif()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    endif()
  endforeach()
endfunction()
