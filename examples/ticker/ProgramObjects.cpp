// The ticker's objects with static storage, in this order: its name (the
// window class and the registry key), the deferred-deletion list, then the
// application object, constructed after the list and destroyed before it.

#include "examples/ticker/TickerApp.h"
#include "framework/Globals.h"

extern const WCHAR* const g_appName = WSTR("WrenfieldTicker");

DeferredDeleteList g_deferredDeletes;

namespace {
TickerApp g_tickerApp;
}  // namespace

extern Application* const g_application = &g_tickerApp;
