# Compile rules for product code: warnings are errors, no exceptions, no RTTI,
# and size-optimised release builds.

set(WRENFIELD_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast -Wcast-qual
    -Wformat=2 -Wundef -Wnull-dereference -Werror)

# Applies the product rules to `target`.
function(wrenfield_product_target target)
  target_compile_options(${target} PRIVATE ${WRENFIELD_WARNINGS}
                         -fno-exceptions -fno-rtti
                         $<$<CONFIG:Release,MinSizeRel>:-Os>)
  target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()

# Test code may use exceptions and the standard library freely, but keeps
# warnings as errors. It is built without RTTI like the product, because its
# classes derive from product classes whose type information is never emitted.
function(wrenfield_test_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers -Werror
                         -fno-rtti)
endfunction()
