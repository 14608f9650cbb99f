// The program's application class: its Init publishes the device facts and
// returns 0, so the driver goes straight from Init to Exit.
#pragma once

#include "framework/Application.h"

class DeviceFactsApp : public Application {
 public:
  DeviceFactsApp() = default;
  ~DeviceFactsApp() override = default;

  // Writes "OEM info", "Platform type" and "SysVer" as REG_SZ under
  // HKEY_LOCAL_MACHINE\<g_appName>. Examines no result; always returns 0.
  // Does not call Application::Init: nothing is stored and no window class
  // is registered.
  int32_t Init(HINSTANCE instance, LPWSTR commandLine, int32_t showCommand) override;
};
