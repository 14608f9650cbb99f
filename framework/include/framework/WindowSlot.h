// Index 0 of a window's extra storage, which holds its WindowObject.
#pragma once

#include "framework/WindowObject.h"
#include "platform/Win32.h"

// A 32-bit build reads the 4-byte slot with GetWindowLongW; a 64-bit build
// keeps a whole pointer there, so no address is ever truncated.
inline WindowObject* ReadWindowSlot(HWND window) {
  if constexpr (sizeof(LONG_PTR) == sizeof(LONG)) {
    return reinterpret_cast<WindowObject*>(static_cast<LONG_PTR>(GetWindowLongW(window, 0)));
  } else {
    return reinterpret_cast<WindowObject*>(GetWindowLongPtrW(window, 0));
  }
}

inline void WriteWindowSlot(HWND window, WindowObject* object) {
  if constexpr (sizeof(LONG_PTR) == sizeof(LONG)) {
    (void)SetWindowLongW(window, 0, static_cast<LONG>(reinterpret_cast<LONG_PTR>(object)));
  } else {
    (void)SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(object));
  }
}
