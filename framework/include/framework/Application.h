// The framework's application base class: the lifecycle operations the
// driver calls, and the message loop, idle and window-class operations that
// framework/ implements. Every call between them goes through the virtual
// table, so a derived class can replace any single step.
#pragma once

#include <stdint.h>

#include "platform/Win32.h"
#include "support/BaseObject.h"
#include "support/WideString.h"

class Application : public BaseObject {
 public:
  Application();
  ~Application() override;

  // Stores the instance handle in g_hInstance and the command line and show
  // command in the object, then returns RegisterWindowClass's result: the
  // class atom, or 0 when the class could not be registered.
  virtual int32_t Init(HINSTANCE instance, LPWSTR commandLine, int32_t showCommand);
  // Removes the window class (its result ignored), empties g_deferredDeletes
  // and returns `result` unchanged.
  virtual int32_t Exit(int32_t result);

  // Waits for `handle` while dispatching the messages that arrive; each
  // single wait is bounded by `timeoutMs`. Messages queued when it is
  // called are pumped at once; afterwards only input that arrives wakes a
  // wait, so messages a pump leaves queued wait for the next arrival.
  // Returns the wait's result, never WAIT_OBJECT_0 + 1.
  virtual DWORD WaitWithMessages(HANDLE handle, DWORD timeoutMs);
  // Dispatches every message already queued. An override looks at the
  // queue (PeekMessageW or GetMessageW) before it returns: input it never
  // looked at stays new to the platform and ends the next wait at once.
  virtual void PumpMessages();
  // The message loop. Returns the wParam of the last message taken (the
  // quit message's exit code when the loop ends by quitting), or 0 when no
  // message was read. `keepRunning` may be null.
  virtual int32_t Run(int32_t* keepRunning);
  // Calls OnIdle with a rising count while no message is queued and OnIdle
  // asks for more. Nonzero when it stopped because a message is waiting.
  virtual int32_t IdleLoop();
  // Empties g_deferredDeletes and returns 0 (no further idle work).
  virtual int32_t OnIdle(int32_t idleCount);
  // Registers the window class named by g_appName; returns its atom, or 0.
  virtual uint32_t RegisterWindowClass();
  // Removes that class; returns the platform's result.
  virtual BOOL UnregisterWindowClass();

  // The command line and show command the default Init stores; the text
  // belongs to the platform and is not copied.
  LPWSTR commandLine;
  int32_t showCommand;
  // The accelerator table Run and PumpMessages translate with; 0 = none.
  HACCEL hAccelerators;
  // The window Run names when it translates accelerators (PumpMessages
  // names g_hMainWindow instead: the two loops are fed by different code).
  HWND hMainWindow;
  WideString extraText;
};
