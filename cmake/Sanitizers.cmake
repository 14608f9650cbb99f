# WRENFIELD_SANITIZE=ON builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, stopping at the first report.

option(WRENFIELD_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(WRENFIELD_SANITIZE)
  # The vptr check needs RTTI, which the product and its tests go without.
  set(WRENFIELD_SANITIZER_FLAGS
      -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  add_compile_options(${WRENFIELD_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# The environment every test runs with in the sanitizer build.
set(WRENFIELD_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
