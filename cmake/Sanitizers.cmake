# WRENFIELD_SANITIZE=ON builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, stopping at the first report. With
# WRENFIELD_FUZZ=ON too (the fuzz preset, clang) the code is also
# instrumented for libFuzzer and checked for implicit integer truncation,
# at -O1 (the level libFuzzer's own guide builds at), and the harnesses link
# libFuzzer's main (tests/fuzz). The sanitizers are set here alone.

option(WRENFIELD_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(WRENFIELD_FUZZ "Link the fuzz harnesses with libFuzzer (clang only)" OFF)
if(WRENFIELD_FUZZ AND NOT WRENFIELD_SANITIZE)
  message(FATAL_ERROR "WRENFIELD_FUZZ needs WRENFIELD_SANITIZE: the harnesses run under ASan and UBSan")
endif()

if(WRENFIELD_SANITIZE)
  set(sanitizers address,undefined)
  if(WRENFIELD_FUZZ)
    set(sanitizers fuzzer-no-link,address,undefined,implicit-integer-truncation)
  endif()
  # The vptr check needs RTTI, which the product and its tests go without.
  set(WRENFIELD_SANITIZER_FLAGS
      -fsanitize=${sanitizers} -fno-sanitize=vptr -fno-sanitize-recover=all
      -fno-omit-frame-pointer)
  if(WRENFIELD_FUZZ)
    list(APPEND WRENFIELD_SANITIZER_FLAGS -O1)
  endif()
  add_compile_options(${WRENFIELD_SANITIZER_FLAGS})
  add_link_options(-fsanitize=${sanitizers})
endif()

# The environment every test runs with in the sanitizer build.
set(WRENFIELD_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
