// The application object's construction and its default Init and Exit.

#include "framework/Application.h"

#include "framework/Globals.h"

Application::Application()
    : commandLine(nullptr),
      showCommand(0),
      hAccelerators(nullptr),
      hMainWindow(nullptr),
      extraText(nullptr, -1) {}

// extraText releases its own buffer; the destructor calls neither Exit nor
// UnregisterWindowClass and leaves g_deferredDeletes alone.
Application::~Application() = default;

int32_t Application::Init(HINSTANCE instance, LPWSTR commandLineText, int32_t show) {
  g_hInstance = instance;
  commandLine = commandLineText;
  showCommand = show;
  return static_cast<int32_t>(RegisterWindowClass());
}

int32_t Application::Exit(int32_t result) {
  (void)UnregisterWindowClass();  // nothing to remove is not an error here
  g_deferredDeletes.Clear();
  return result;
}
