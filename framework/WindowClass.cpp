// Registration and removal of the application's window class.

#include "framework/Application.h"
#include "framework/Globals.h"
#include "framework/Router.h"

namespace {

// System colour index COLOR_WINDOW with the flag that marks a colour index
// (SYS_COLOR_INDEX_FLAG) rather than a brush handle.
constexpr uintptr_t kSystemColorIndexFlag = 0x40000000;

}  // namespace

uint32_t Application::RegisterWindowClass() {
  WNDCLASSW windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = RouterWindowProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = kWindowSlotBytes;  // the bound WindowObject's address
  windowClass.hInstance = g_hInstance;
  windowClass.hIcon = nullptr;
  windowClass.hCursor = nullptr;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(kSystemColorIndexFlag | COLOR_WINDOW);
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = g_appName;
  return static_cast<uint32_t>(RegisterClassW(&windowClass) & 0xFFFF);
}

BOOL Application::UnregisterWindowClass() {
  return UnregisterClassW(g_appName, g_hInstance);
}
