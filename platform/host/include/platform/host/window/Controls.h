// Host stand-in: the window procedures of the simple system controls that
// dialog templates name (button, edit, static). They draw nothing; they
// answer what the dialog manager asks them.
#pragma once

#include "platform/Win32.h"

namespace wm {

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace wm
