// The framework's globals: plain, unlocked, used on the process's one thread.
#pragma once

#include "framework/DeferredDeleteList.h"
#include "platform/Win32.h"

class Application;

// The single application object. Each program defines it, with the
// deferred-deletion list and its name, in one translation unit
// (framework/ProgramObjects.h).
extern Application* const g_application;
// The single deferred-deletion list.
extern DeferredDeleteList g_deferredDeletes;
// The instance handle; null until the default Init stores it.
extern HINSTANCE g_hInstance;
// The program's name: its window class name and its registry key's name.
// Each program defines it beside g_application.
extern const WCHAR* const g_appName;
