// Window handles the message loops consult. Application code may set them;
// nothing in the framework writes them.
#pragma once

#include "platform/Win32.h"

// The modeless dialog offered each message first (IsDialogMessageW); 0 = none.
extern HWND g_hModelessDialog;
// The window PumpMessages names when it translates accelerators; Run names
// the application's own hMainWindow instead, so code that waits with
// WaitWithMessages from outside the main loop sets this one.
extern HWND g_hMainWindow;
