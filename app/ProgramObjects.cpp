// The program's two objects with static storage, defined together so their
// order is the code's: the list is constant-initialised before any dynamic
// initialiser, then the application object is constructed; at exit the
// application object is destroyed first, then the list. The name is the
// program's window class and registry key.

#include "app/DeviceFactsApp.h"
#include "framework/Globals.h"

extern const WCHAR* const g_appName = WSTR("Wrenfield");

DeferredDeleteList g_deferredDeletes;

namespace {
DeviceFactsApp g_deviceFactsApp;
}  // namespace

extern Application* const g_application = &g_deviceFactsApp;
