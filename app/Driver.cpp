// The driver: the entry that the platform's start-up calls. It knows the
// application only through g_application and its virtual operations.

#include "framework/Application.h"
#include "framework/Globals.h"

// C linkage: the platform's start-up code calls it by name.
extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous: ignored*/,
                              LPWSTR commandLine, int showCommand) {
  int32_t result = 0;
  if (g_application->Init(instance, commandLine, showCommand) != 0) {
    result = g_application->Run(/*keepRunning=*/nullptr);
  }
  return g_application->Exit(result);
}
