// The scripted application object and the test executable's two static
// objects, in the same order as the program's, and its name: the program's
// own, so the device facts publisher run here writes the program's key.

#include "tests/common/ScriptedApp.h"

#include "framework/ProgramObjects.h"

// Lets a test replace or observe the steps of the application object. Apart from IdleLoop, each
// override logs its call, then runs the test's callback if one is set and the Application's own
// version if not. TheApp hands out the one shared object, so tests call Reset to start from an
// empty script and log.
WRENFIELD_PROGRAM_OBJECTS(ScriptedApp, "Wrenfield");

ScriptedApp& TheApp() {
  return g_programApplication;
}

void ScriptedApp::Reset() {
  init = nullptr;
  run = nullptr;
  exit = nullptr;
  onIdle = nullptr;
  pumpMessages = nullptr;
  registerWindowClass = nullptr;
  unregisterWindowClass = nullptr;
  log.clear();
  // The inherited state is cleared as well, since a command line pointer may refer to an array
  // local to a finished test.
  commandLine = nullptr;
  showCommand = 0;
  hAccelerators = nullptr;
  hMainWindow = nullptr;
}

int32_t ScriptedApp::Init(HINSTANCE instance, LPWSTR commandLineText, int32_t show) {
  // Logged before the work starts, so steps called from inside this one appear after it in the
  // log.
  log.push_back("Init");
  return init ? init(instance, commandLineText, show)
              : Application::Init(instance, commandLineText, show);
}

int32_t ScriptedApp::Exit(int32_t result) {
  log.push_back("Exit(" + std::to_string(result) + ")");
  return exit ? exit(result) : Application::Exit(result);
}

int32_t ScriptedApp::Run(int32_t* keepRunning) {
  log.push_back(keepRunning == nullptr ? "Run(null)" : "Run(flag)");
  return run ? run(keepRunning) : Application::Run(keepRunning);
}

int32_t ScriptedApp::IdleLoop() {
  // There is no callback for this step: the framework's loop runs whenever it is called.
  log.push_back("IdleLoop");
  return Application::IdleLoop();
}

int32_t ScriptedApp::OnIdle(int32_t idleCount) {
  log.push_back("OnIdle(" + std::to_string(idleCount) + ")");
  return onIdle ? onIdle(idleCount) : Application::OnIdle(idleCount);
}

void ScriptedApp::PumpMessages() {
  log.push_back("PumpMessages");
  if (pumpMessages) {
    pumpMessages();
  } else {
    Application::PumpMessages();
  }
}

uint32_t ScriptedApp::RegisterWindowClass() {
  log.push_back("RegisterWindowClass");
  return registerWindowClass ? registerWindowClass() : Application::RegisterWindowClass();
}

BOOL ScriptedApp::UnregisterWindowClass() {
  log.push_back("UnregisterWindowClass");
  return unregisterWindowClass ? unregisterWindowClass() : Application::UnregisterWindowClass();
}
