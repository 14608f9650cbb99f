// The window procedure of the application's window class: binds each window
// to the WindowObject given as its creation parameter and routes the
// window's messages to it.
#pragma once

#include "framework/WindowObject.h"
#include "platform/Win32.h"

// Bytes of per-window storage the class reserves for the object's address:
// 4 on a 32-bit build, a whole pointer on a 64-bit one.
constexpr int kWindowSlotBytes = static_cast<int>(sizeof(WindowObject*));

LRESULT CALLBACK RouterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
