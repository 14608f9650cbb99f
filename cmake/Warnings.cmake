# Compile rules for product code: warnings are errors, no exceptions, no RTTI,
# and size-optimised release builds.

set(WRENFIELD_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast -Wcast-qual
    -Wformat=2 -Wundef -Wnull-dereference -Werror)

# Release code generation for size: -Oz, no unwind tables (nothing is
# thrown through product code), and each function and datum in a section of
# its own so the program's link drops what nothing reaches.
set(WRENFIELD_RELEASE_SIZE_FLAGS
    -Oz -fno-asynchronous-unwind-tables -fno-unwind-tables -ffunction-sections -fdata-sections)
set(WRENFIELD_RELEASE_LINK_FLAGS -Wl,--gc-sections)

# Release builds optimise across translation units at link time, every
# target alike (the footprint's minimal C program included): the program's
# calls into the layers below are then inlined and folded where they can be.
include(CheckIPOSupported)
check_ipo_supported(RESULT WRENFIELD_IPO_SUPPORTED OUTPUT ipo_output LANGUAGES C CXX)
if(WRENFIELD_IPO_SUPPORTED)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION_MINSIZEREL ON)
  # Objects keep their machine code beside the optimiser's form, so a test
  # that must link without it (the call recorder's --wrap sees no call that
  # link-time optimisation resolved inside the program) still links.
  add_compile_options("$<$<CONFIG:Release,MinSizeRel>:-ffat-lto-objects>")
endif()

# Applies the product rules to `target`.
function(wrenfield_product_target target)
  target_compile_options(${target} PRIVATE ${WRENFIELD_WARNINGS}
                         -fno-exceptions -fno-rtti
                         "$<$<CONFIG:Release,MinSizeRel>:${WRENFIELD_RELEASE_SIZE_FLAGS}>")
  target_link_options(${target} PRIVATE
                      "$<$<CONFIG:Release,MinSizeRel>:${WRENFIELD_RELEASE_LINK_FLAGS}>")
  target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()

# Test code may use exceptions and the standard library freely, but keeps
# warnings as errors. It is built without RTTI like the product, because its
# classes derive from product classes whose type information is never emitted.
#
# Test code includes its own folders ("tests/...", "bench/...") and the test
# controls; the stand-in's internals only where it links platform_internals.
function(wrenfield_test_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers -Werror
                         -fno-rtti)
  wrenfield_include_root(test_code_root test-code tests bench)
  target_include_directories(${target} PRIVATE ${test_code_root})
  target_link_libraries(${target} PRIVATE test_controls)
endfunction()
