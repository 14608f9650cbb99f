// Test helper: the application object of a test executable. Each operation
// runs the framework's default unless a test scripts it, and every call is
// logged, so tests can check what the driver and the loops called.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/Application.h"

class ScriptedApp : public Application {
 public:
  std::function<int32_t(HINSTANCE, LPWSTR, int32_t)> init;
  std::function<int32_t(int32_t*)> run;
  std::function<int32_t(int32_t)> exit;
  std::function<int32_t(int32_t)> onIdle;
  std::function<void()> pumpMessages;
  std::function<uint32_t()> registerWindowClass;
  std::function<BOOL()> unregisterWindowClass;
  std::vector<std::string> log;

  // Back to the framework's defaults, with an empty log.
  void Reset();

  int32_t Init(HINSTANCE instance, LPWSTR commandLine, int32_t showCommand) override;
  int32_t Exit(int32_t result) override;
  int32_t Run(int32_t* keepRunning) override;
  int32_t IdleLoop() override;
  int32_t OnIdle(int32_t idleCount) override;
  void PumpMessages() override;
  uint32_t RegisterWindowClass() override;
  BOOL UnregisterWindowClass() override;
};

// The test executable's application object (g_application points to it).
ScriptedApp& TheApp();
