// The program's objects with static storage, in the framework's order
// (framework/ProgramObjects.h). The name is the program's window class and
// registry key.

#include "framework/ProgramObjects.h"
#include "app/DeviceFactsApp.h"

WRENFIELD_PROGRAM_OBJECTS(DeviceFactsApp, "Wrenfield");
