// The framework's two program objects, for benchmark programs: the
// deferred-deletion list and an application object no benchmark runs.

#include "framework/Application.h"
#include "framework/Globals.h"

// The program's own name: the benchmarks run its publisher, whose key and
// allocations (the key's name among them) must be the program's.
extern const WCHAR* const g_appName = WSTR("Wrenfield");

DeferredDeleteList g_deferredDeletes;

namespace {
Application g_benchApplication;
}  // namespace

extern Application* const g_application = &g_benchApplication;
