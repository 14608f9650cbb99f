// A window object for a window that shows nothing and has no menu, controls
// or timers of its own: its five handlers answer as the platform's default
// window procedure does, the router's answer for a window with no object,
// so a headless window writes only its WindowProc.
#pragma once

#include "framework/WindowObject.h"

class HeadlessWindow : public WindowObject {
 public:
  // Each passes its message on to DefWindowProcW, rebuilt from what the
  // router hands over, and answers with its result where the operation
  // has one. OnCreate's default answer accepts the window.
  LRESULT OnCreate(CREATESTRUCTW* createStruct) override;
  void OnTimer(WPARAM timerId) override;
  LRESULT OnNotify(WPARAM controlId, LPARAM notification) override;
  void OnCommand(WPARAM command, LPARAM control) override;
  void OnInitMenuPopup(WPARAM menu, uint32_t position) override;
};
