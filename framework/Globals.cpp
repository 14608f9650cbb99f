// The framework globals that every program shares; each program defines
// its own g_application, g_deferredDeletes and g_appName.

#include "framework/Globals.h"

HINSTANCE g_hInstance = nullptr;
