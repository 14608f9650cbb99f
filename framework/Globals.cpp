// The framework globals that every program shares.

#include "framework/Globals.h"

HINSTANCE g_hInstance = nullptr;
const WCHAR* const g_appName = WSTR("Wrenfield");
