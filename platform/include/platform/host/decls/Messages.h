// Host stand-in: the message identifiers and each thread's message queue:
// posting, retrieval, dispatch and sending (window/ThreadQueue.cpp,
// Posting.cpp, Retrieval.cpp, Dispatch.cpp), with the platform's
// structures, constants and signatures.
#pragma once
// Treated like the platform's own headers: its C-style macros are not ours to lint.
#pragma GCC system_header

#include "platform/host/decls/Types.h"

// Fixes the numbers and signatures through which messages travel. A posted message waits in a
// thread's queue until GetMessageW or PeekMessageW fills the caller's MSG, and DispatchMessageW
// then passes its first four fields to the window's WNDPROC. SendMessageW skips the posted queue
// and returns the procedure's own result.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
  LONG x;
  LONG y;
};

// A message from PostThreadMessageW has a null hwnd, so dispatching it reaches no window
// procedure; the loop has to handle it itself.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_NEXTDLGCTL 0x0028
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_GETMINMAXINFO 0x0024
#define WM_NOTIFY 0x004E
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_INITMENUPOPUP 0x0117
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_PARENTNOTIFY 0x0210
#define WM_USER 0x0400
// Equals WM_USER itself (0x0400), so the number means this only to a dialog; another window class
// may use it for something else.
#define DM_GETDEFID (WM_USER + 0)
#define WM_APP 0x8000

// PeekMessage options.
#define PM_NOREMOVE 0x0000
// Without this bit the message stays queued, and the next peek can return it again.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Queue status flags (wake masks).
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
// Works out to 0x0407: 0x0006 for the mouse, 0x0001 for keys and 0x0400 for raw input.
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
// Adds only QS_SENDMESSAGE to QS_ALLEVENTS, giving 0x04FF instead of 0x04BF.
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

extern "C" {
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
// The BOOL has three outcomes: 0 for WM_QUIT, -1 for an error and another nonzero value for a
// message, so a loop should test for greater than zero.
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
DWORD WINAPI GetCurrentThreadId(void);
}
