// Host stand-in: the default window procedure.

#include "platform/host/window/WindowManager.h"

extern "C" LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM /*wParam*/,
                                         LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // Accepts the window; without a creation record there is nothing to
      // accept (observed under Wine: 0 for lParam 0).
      return lParam != 0 ? TRUE : FALSE;
    case WM_SETTEXT:
      // The desktop answers TRUE; Windows CE documents 0.
      return wm::OnCe() ? 0 : TRUE;
    case WM_CLOSE:
      (void)DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}
