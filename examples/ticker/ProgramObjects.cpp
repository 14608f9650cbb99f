// The ticker's objects with static storage, in this order: its name (the
// window class and the registry key), the deferred-deletion list, then the
// application object, constructed after the list and destroyed before it.

#include "framework/ProgramObjects.h"
#include "examples/ticker/TickerApp.h"

WRENFIELD_PROGRAM_OBJECTS(TickerApp, "WrenfieldTicker");
