// The ticker: Init binds a window to a TickerWindow and posts it the first
// tick; each tick posts the next; the third destroys the window, defers the
// object's deletion to idle time and quits with code 7. Exit writes under
// HKLM\<g_appName>: Result, which says whether that deletion came at idle,
// Ticks (the ticks counted, as text), Launches (a REG_DWORD counting the
// runs) and the device's "Platform type".

#include "examples/ticker/TickerApp.h"

#include <new>

#include "framework/Globals.h"
#include "framework/HeadlessWindow.h"
#include "support/NumberText.h"
#include "support/RegistryKey.h"
#include "support/SystemText.h"
#include "support/WideString.h"

namespace {

constexpr UINT kTick = WM_APP;
constexpr WPARAM kLastTick = 3;
constexpr int32_t kQuitCode = 7;

bool g_windowDeleted = false;
int32_t g_idleCalls = 0;
WPARAM g_ticks = 0;

// HeadlessWindow answers the handlers a window without menus, controls or
// timers does not use; the ticker writes only its WindowProc.
class TickerWindow : public HeadlessWindow {
 public:
  ~TickerWindow() override { g_windowDeleted = true; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != kTick) return DefWindowProcW(hWindow, message, wParam, lParam);
    g_ticks = wParam;
    if (wParam < kLastTick) {
      PostMessageW(hWindow, kTick, wParam + 1, 0);
      return 0;
    }
    // The router lets the object go once DestroyWindow returns; it is
    // deleted later, when the queue is empty.
    DestroyWindow(hWindow);
    DeferredDeleteNode* node = new (std::nothrow) DeferredDeleteNode{nullptr, this};
    if (!g_deferredDeletes.Add(node)) delete this;
    PostQuitMessage(kQuitCode);
    return 0;
  }
};

}  // namespace

int32_t TickerApp::Init(HINSTANCE instance, LPWSTR commandLineText, int32_t show) {
  // The default Init registers the window class named g_appName; 0 skips Run.
  int32_t atom = Application::Init(instance, commandLineText, show);
  if (atom == 0) return 0;
  TickerWindow* ticker = new (std::nothrow) TickerWindow();
  if (ticker == nullptr) return 0;
  // A hidden top-level window (no parent, no WS_VISIBLE): Windows CE has no
  // message-only windows. The last argument binds the window to the object
  // from WM_CREATE on.
  HWND window = CreateWindowExW(0, g_appName, WSTR(""), 0, 0, 0, 0, 0, /*hWndParent=*/nullptr,
                                nullptr, g_hInstance, ticker);
  if (window == nullptr) {
    delete ticker;
    return 0;
  }
  PostMessageW(window, kTick, 1, 0);
  return atom;
}

int32_t TickerApp::OnIdle(int32_t idleCount) {
  ++g_idleCalls;
  // The base OnIdle deletes the deferred objects.
  return Application::OnIdle(idleCount);
}

int32_t TickerApp::Exit(int32_t result) {
  // Before the base Exit, which empties the deferred list itself.
  const WCHAR* text = g_windowDeleted && g_idleCalls > 0 ? WSTR("window deleted at idle")
                                                         : WSTR("window not deleted at idle");
  RegistryKey key(HKEY_LOCAL_MACHINE, g_appName);
  key.Value(WSTR("Result")).SetString(text);

  WideString ticks(nullptr, -1);
  key.Value(WSTR("Ticks")).SetString(AssignNumber(ticks, static_cast<int64_t>(g_ticks)).Text());

  // A failed read (no count yet on the first run, or not a REG_DWORD)
  // leaves the number as it was: the count starts at 0.
  DWORD launches = 0;
  RegistryValue counter = key.Value(WSTR("Launches"));
  counter.GetDword(launches);
  counter.SetDword(launches + 1);

  // The device's platform type; the empty text where the platform has none.
  WideString platformType(nullptr, -1);
  (void)ReceiveSystemText(platformType, SPI_GETPLATFORMTYPE);
  key.Value(WSTR("Platform type")).SetString(platformType.Text());
  return Application::Exit(result);
}
