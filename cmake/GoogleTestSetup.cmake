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

# Registers a test executable, linked with the test heap: each GoogleTest
# case becomes a CTest test. Tests of the sanitizer build run with the
# sanitizer environment.
function(wrenfield_add_test_suite target)
  wrenfield_test_target(${target})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gtest_main test_heap)
  set(environment "")
  if(WRENFIELD_SANITIZE)
    set(environment ${WRENFIELD_SANITIZER_ENVIRONMENT})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()
