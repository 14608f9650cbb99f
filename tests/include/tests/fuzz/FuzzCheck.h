// Shared by the fuzz harnesses: the libFuzzer entry point and a check that
// reports a broken property the way a crash is reported, so libFuzzer saves
// the input and the replay build fails the test.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The real stderr while a harness captures file descriptor 2 (-1 when it
// does not), so a failure is reported where it is seen.
inline int& FuzzSavedStderr() {
  static int fd = -1;
  return fd;
}

// Prints where and what, then aborts.
[[noreturn]] inline void FuzzFailure(const char* file, int line, const char* what) {
  if (FuzzSavedStderr() >= 0) (void)dup2(FuzzSavedStderr(), STDERR_FILENO);
  fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
  fflush(stderr);
  abort();
}

#define FUZZ_CHECK(condition, what)                          \
  do {                                                       \
    if (!(condition)) FuzzFailure(__FILE__, __LINE__, what); \
  } while (0)
