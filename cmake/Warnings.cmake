# Compile rules for product code: warnings are errors, no exceptions, no RTTI,
# and size-optimised release builds.

set(WRENFIELD_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast -Wcast-qual
    -Wformat=2 -Wundef -Wnull-dereference -Werror)

# One optimisation level per compile. The configurations' own flags name
# none (Release and MinSizeRel say only -DNDEBUG, Debug -g), so a compile's
# level is the one its target asks for, through one of two INTERFACE
# targets: the product's, for size, and wrenfield_release_speed, for test
# code and the stand-in's store codec, which pass over megabytes at a time.
# Code that asks for neither (GoogleTest) is built at the compiler's -O0.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "-DNDEBUG")
  set(CMAKE_${lang}_FLAGS_MINSIZEREL "-DNDEBUG")
endforeach()

# Release code generation for size: -Oz, no unwind tables (nothing is
# thrown through product code), and each function and datum in a section of
# its own so the program's link drops what nothing reaches.
set(WRENFIELD_RELEASE_SIZE_FLAGS
    -Oz -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections)
set(WRENFIELD_RELEASE_LINK_FLAGS -Wl,--gc-sections)
add_library(wrenfield_release_size INTERFACE)
target_compile_options(wrenfield_release_size INTERFACE
                       "$<$<CONFIG:Release,MinSizeRel>:${WRENFIELD_RELEASE_SIZE_FLAGS}>")
target_link_options(wrenfield_release_size INTERFACE
                    "$<$<CONFIG:Release,MinSizeRel>:${WRENFIELD_RELEASE_LINK_FLAGS}>")
add_library(wrenfield_release_speed INTERFACE)
target_compile_options(wrenfield_release_speed INTERFACE "$<$<CONFIG:Release,MinSizeRel>:-O2>")

# Release builds optimise across translation units at link time, every
# target alike (the footprint's minimal C program included): the program's
# calls into the layers below are then inlined and folded where they can be.
# Objects keep their machine code beside the optimiser's form (CMake's own
# choice for GCC is thin objects), so a test that must link without it (the
# call recorder's --wrap sees no call that link-time optimisation resolved
# inside the program) still links.
include(CheckIPOSupported)
foreach(lang C CXX)
  list(TRANSFORM CMAKE_${lang}_COMPILE_OPTIONS_IPO REPLACE "^-fno-fat-lto-objects$"
                                                         "-ffat-lto-objects")
endforeach()
check_ipo_supported(RESULT WRENFIELD_IPO_SUPPORTED OUTPUT ipo_output LANGUAGES C CXX)
if(WRENFIELD_IPO_SUPPORTED)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
endif()

# Applies the product rules to `target`: warnings as errors, no exceptions,
# no RTTI, and release code for size (FOR_SPEED: for speed, the stand-in's
# store codec alone). The language standard is the project's
# (CMAKE_CXX_STANDARD).
function(wrenfield_product_target target)
  cmake_parse_arguments(ARG "FOR_SPEED" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE ${WRENFIELD_WARNINGS} -fno-exceptions -fno-rtti)
  if(ARG_FOR_SPEED)
    target_link_libraries(${target} PRIVATE wrenfield_release_speed)
  else()
    target_link_libraries(${target} PRIVATE wrenfield_release_size)
  endif()
endfunction()

# Test code may use exceptions and the standard library freely, but keeps
# warnings as errors. It is built without RTTI like the product, because its
# classes derive from product classes whose type information is never emitted.
#
# Test code includes its own shared headers ("tests/...", "bench/...", in
# tests/include/ and bench/include/; a helper of one folder's tests stays
# beside them, included by its bare name) and the test controls; the
# stand-in's internals only where it links platform_internals.
function(wrenfield_test_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers -Werror
                         -fno-rtti)
  target_link_libraries(${target} PRIVATE wrenfield_release_speed)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/include
                                               ${PROJECT_SOURCE_DIR}/bench/include)
  target_link_libraries(${target} PRIVATE test_controls)
endfunction()
