// The framework globals that every program shares.

#include "app/Globals.h"

HINSTANCE g_hInstance = nullptr;
const WCHAR* const g_appName = WSTR("Wrenfield");
