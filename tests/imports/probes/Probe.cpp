// A program on the framework whose own code makes one call that Windows CE
// does not offer, chosen by WRENFIELD_PROBE_CALL: 1 abort, 2 fputs to
// stderr, 3 exit, 4 GetStartupInfoW, 5 std::terminate (the C++ library's,
// linked in whole: the only import it adds is abort, from the toolchain's
// own code), 0 none. Like every program it has
// static objects with destructors (exit processing). It is built for the
// import check to read, never run.

#include <stdio.h>
#include <stdlib.h>

#include <exception>

#include "framework/Application.h"
#include "framework/ProgramObjects.h"

namespace {

class ProbeApp : public Application {
 public:
  int32_t Exit(int32_t result) override {
    // A result no run produces keeps the call from being optimised away.
    if (result == 0x7E57) {
#if WRENFIELD_PROBE_CALL == 1
      abort();
#elif WRENFIELD_PROBE_CALL == 2
      fputs("probe", stderr);
#elif WRENFIELD_PROBE_CALL == 3
      exit(result);
#elif WRENFIELD_PROBE_CALL == 4
      STARTUPINFOW startup = {};
      GetStartupInfoW(&startup);
      result = static_cast<int32_t>(startup.dwFlags);
#elif WRENFIELD_PROBE_CALL == 5
      std::terminate();
#endif
    }
    return Application::Exit(result);
  }
};

}  // namespace

WRENFIELD_PROGRAM_OBJECTS(ProbeApp, "WrenfieldImportProbe");
