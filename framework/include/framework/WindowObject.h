// The interface through which the router hands a window's messages to an
// object. Application code implements it; the router is its only caller.
//
// A binding lasts from WM_CREATE until the router has returned from the
// window's WM_DESTROY, or from its WM_CREATE when OnCreate refuses the window
// (answers -1): after that no message for the window reaches the object,
// whatever the platform sends (the desktop sends WM_NCDESTROY, CE sends no
// nonclient message). An object may delete itself in WindowProc at
// WM_DESTROY or in OnCreate when it refuses; the router then touches it no
// more. At any other time the object must outlive its binding.
#pragma once

#include <stdint.h>

#include "platform/Win32.h"
#include "support/BaseObject.h"

class WindowObject : public BaseObject {
 public:
  // The window the object is bound to; null while unbound. Only the router
  // writes it.
  HWND hWindow = nullptr;

  // Tells the router, should it be watching, that the object is gone.
  ~WindowObject() override;

  // WM_CREATE's creation record, unchanged; the result answers WM_CREATE,
  // and -1 refuses the window, which then is unbound at once.
  virtual LRESULT OnCreate(CREATESTRUCTW* createStruct) = 0;
  // WM_TIMER's timer identifier.
  virtual void OnTimer(WPARAM timerId) = 0;
  // WM_NOTIFY's control identifier and record, unchanged; the result
  // answers WM_NOTIFY.
  virtual LRESULT OnNotify(WPARAM controlId, LPARAM notification) = 0;
  // WM_COMMAND's wParam (after the router's one substitution) and lParam.
  virtual void OnCommand(WPARAM command, LPARAM control) = 0;
  // WM_INITMENUPOPUP's menu and item position (low 16 bits of lParam).
  virtual void OnInitMenuPopup(WPARAM menu, uint32_t position) = 0;
  // Every other message, WM_CREATE on a bound window and WM_DESTROY
  // included; the result answers the message (dropped for WM_DESTROY).
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};
