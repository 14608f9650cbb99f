include(ImportCheck)

# wrenfield_add_program(NAME SOURCES source... [LIBRARIES library...] [TEST_HEAP])
#
# Adds the program NAME from its sources: its application class and its
# objects file, which defines g_appName, g_deferredDeletes and
# g_application. It links the driver (WinMain), the framework, the
# platform's entry (on Win32 a GUI executable with a wide entry point) and
# the plain heap, and compiles under the product rules, in every home. The
# program's headers are spelled from the source root
# ("examples/ticker/TickerApp.h") and live in its folder's include/
# (examples/ticker/include/examples/ticker/TickerApp.h), which joins the
# layers' include folders when the program has one.
# LIBRARIES are the program's own libraries. TEST_HEAP links the test heap
# in place of the plain one, for copies of a program that tests start and
# make allocations fail in. Callable from any folder below the top level.
# On Win32 the program's imports are checked against what the device
# offers (cmake/ImportCheck.cmake).
function(wrenfield_add_program name)
  cmake_parse_arguments(ARG "TEST_HEAP" "" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "wrenfield_add_program(${name}): no SOURCES")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wrenfield_add_program(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(heap release_heap)
  if(ARG_TEST_HEAP)
    set(heap test_heap)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # The driver's objects come first: the platform's start-up refers to
  # WinMain only after the libraries have been scanned.
  target_link_libraries(${name} PRIVATE app_driver ${ARG_LIBRARIES} framework platform_entry ${heap})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  wrenfield_product_target(${name})
  wrenfield_import_checked_program(${name})
endfunction()

# The test of a program in every home: wrenfield_add_program_test.
include(WrenfieldProgramTest)
