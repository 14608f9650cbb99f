// Test helper: the headless window the tests and benchmarks make, a hidden
// top-level window (no parent, no WS_VISIBLE). Windows CE documents no
// message-only windows (HWND_MESSAGE), so this is the form every home
// offers (docs/PLATFORM.md).
#pragma once

#include "platform/Win32.h"

inline HWND CreateHeadlessWindow(LPCWSTR className, HINSTANCE instance, LPVOID param,
                                 LPCWSTR name = WSTR("")) {
  return CreateWindowExW(0, className, name, /*style=*/0, 0, 0, 0, 0, /*hWndParent=*/nullptr,
                         /*hMenu=*/nullptr, instance, param);
}
