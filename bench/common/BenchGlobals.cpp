// The framework's two program objects, for benchmark programs: the
// deferred-deletion list and an application object no benchmark runs.

#include "framework/Application.h"
#include "framework/Globals.h"

extern const WCHAR* const g_appName = WSTR("WrenfieldBench");

DeferredDeleteList g_deferredDeletes;

namespace {
Application g_benchApplication;
}  // namespace

extern Application* const g_application = &g_benchApplication;
