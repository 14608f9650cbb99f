// Host stand-in: the simple system controls. Each answers WM_GETDLGCODE as
// its kind does on the platform and leaves everything else to
// DefWindowProcW.

#include "platform/host/window/Controls.h"

LRESULT CALLBACK wm::ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETDLGCODE) {
    LONG style = GetWindowLongW(window, GWL_STYLE);
    bool defaultButton = (style & 0xF) == BS_DEFPUSHBUTTON;
    return DLGC_BUTTON | (defaultButton ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK wm::EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETDLGCODE) return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK wm::StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProcW(window, message, wParam, lParam);
}
