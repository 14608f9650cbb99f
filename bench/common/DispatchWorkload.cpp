// The message-dispatch workload: windows, batches and the two loops.

#include "bench/common/DispatchWorkload.h"

#include "framework/Globals.h"
#include "tests/common/HeadlessWindow.h"

namespace {

const WCHAR* const kBareClassName = WSTR("WrenfieldBenchBare");
// Shared by both bare windows and not reset between batches, so Drain reports the difference
// between two readings.
uint64_t g_bareReceived = 0;

LRESULT CALLBACK BareWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kBenchMessage) {
    ++g_bareReceived;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateWorkloadWindow(const WCHAR* className, HINSTANCE instance, void* parameter) {
  return CreateHeadlessWindow(className, instance, parameter);
}

}  // namespace

LRESULT CountingWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kBenchMessage) {
    ++received;
    return 0;
  }
  return DefWindowProcW(hWindow, message, wParam, lParam);
}

// The application's Init comes first because the routed windows are created from the class named
// g_appName. A false return leaves whatever was already made for TearDown.
bool DispatchWorkload::SetUp() {
  instance = GetModuleHandleW(nullptr);
  if (app.Init(instance, /*commandLine=*/nullptr, /*showCommand=*/0) == 0) return false;

  WNDCLASSW bareClass = {};
  bareClass.lpfnWndProc = BareWindowProc;
  bareClass.cbWndExtra = static_cast<int>(sizeof(void*));  // as the application's class
  bareClass.hInstance = instance;
  bareClass.lpszClassName = kBareClassName;
  if (RegisterClassW(&bareClass) == 0) return false;

  for (int i = 0; i < 2; ++i) {
    // The creation parameter ties each routed window to its own CountingWindow, whose count Drain
    // reads.
    routed[i] = CreateWorkloadWindow(g_appName, instance, &objects[i]);
    bare[i] = CreateWorkloadWindow(kBareClassName, instance, nullptr);
    if (routed[i] == nullptr || bare[i] == nullptr) return false;
  }
  return true;
}

// Windows go before their classes, since UnregisterClassW fails while a window of the class still
// exists.
void DispatchWorkload::TearDown() {
  for (int i = 0; i < 2; ++i) {
    if (routed[i] != nullptr) (void)DestroyWindow(routed[i]);
    if (bare[i] != nullptr) (void)DestroyWindow(bare[i]);
    routed[i] = bare[i] = nullptr;
  }
  (void)UnregisterClassW(kBareClassName, instance);
  (void)app.Exit(0);  // removes the application's class
}

bool DispatchWorkload::Post(Loop loop, Targets targets, uint32_t count) {
  HWND* windows = loop == Loop::Framework ? routed : bare;
  for (uint32_t i = 0; i < count; ++i) {
    // With two windows, even i goes to the first and odd i to the second: 1,000 messages split 500
    // and 500.
    HWND target = windows[targets == Targets::TwoWindows ? (i & 1) : 0];
    if (PostMessageW(target, kBenchMessage, i, 0) == 0) return false;
  }
  // The quit is delivered only once the posted messages are taken, so it ends Drain after the
  // whole batch. A failed post returns before this, with no quit pending.
  PostQuitMessage(0);
  return true;
}

uint64_t DispatchWorkload::Drain(Loop loop) {
  if (loop == Loop::Framework) {
    uint64_t before = objects[0].received + objects[1].received;
    (void)app.Run(/*keepRunning=*/nullptr);
    return objects[0].received + objects[1].received - before;
  }
  uint64_t before = g_bareReceived;
  MSG message;
  // Zero means WM_QUIT and -1 an error; both end the loop. The null window filter takes messages
  // for either window of this thread.
  while (GetMessageW(&message, /*hWnd=*/nullptr, 0, 0) > 0) {
    (void)TranslateMessage(&message);
    (void)DispatchMessageW(&message);
  }
  return g_bareReceived - before;
}
