// The interface through which the router hands a window's messages to an
// object. Application code implements it; the router is its only caller.
#pragma once

#include <stdint.h>

#include "platform/Win32.h"
#include "support/BaseObject.h"

class WindowObject : public BaseObject {
 public:
  // The window the object is bound to; null while unbound. Only the router
  // writes it.
  HWND hWindow = nullptr;

  // WM_CREATE's creation record, unchanged; the result answers WM_CREATE.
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
