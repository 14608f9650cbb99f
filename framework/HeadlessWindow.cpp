// The default answers of a headless window: the platform's own.

#include "framework/HeadlessWindow.h"

// DefWindowProcW answers WM_CREATE with 0, not the router's refusal value of -1, so the window
// stays bound.
LRESULT HeadlessWindow::OnCreate(CREATESTRUCTW* createStruct) {
  return DefWindowProcW(hWindow, WM_CREATE, 0, reinterpret_cast<LPARAM>(createStruct));
}

void HeadlessWindow::OnTimer(WPARAM timerId) {
  (void)DefWindowProcW(hWindow, WM_TIMER, timerId, 0);
}

LRESULT HeadlessWindow::OnNotify(WPARAM controlId, LPARAM notification) {
  return DefWindowProcW(hWindow, WM_NOTIFY, controlId, notification);
}

// The router has already turned 0x10000001 without a control into command 1.
void HeadlessWindow::OnCommand(WPARAM command, LPARAM control) {
  (void)DefWindowProcW(hWindow, WM_COMMAND, command, control);
}

// The router keeps only lParam's low word, so the high word's window-menu flag goes on as 0.
void HeadlessWindow::OnInitMenuPopup(WPARAM menu, uint32_t position) {
  (void)DefWindowProcW(hWindow, WM_INITMENUPOPUP, menu, static_cast<LPARAM>(position));
}
