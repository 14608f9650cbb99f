// Host stand-in: window manager and message queue declarations (user32's
// subset), with the platform's structures, constants and signatures.
#pragma once
// Treated like the platform's own headers: its C-style macros are not ours to lint.
#pragma GCC system_header

#include "platform/host/decls/Types.h"

// Declares the types, numbers and C-linkage entry points a message-driven window program needs. A
// program registers a window class holding a WNDPROC, creates windows of it, then loops:
// GetMessageW fills a MSG, TranslateMessage may queue characters from it, and DispatchMessageW
// hands its four leading fields to the procedure. Dialogs add a DLGPROC that DefDlgProcW consults,
// with IsDialogMessageW called in the loop before the other two. Key state belongs to the thread,
// so code reading it must run on the thread that handles the input.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Returns nonzero for a handled message, not the message's result. For most messages the result
// goes into DWLP_MSGRESULT first.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // Takes a brush or a system colour number plus one, so COLOR_WINDOW is passed as 6. The added
  // one keeps colour 0 distinct from a null brush.
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  // Null for a message posted to a thread rather than a window. DispatchMessageW has no procedure
  // to call for it, so the loop must handle it itself.
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;

// WM_NCCREATE and WM_CREATE carry a pointer to this in lParam. Size and position run cy, cx, y, x,
// the reverse of CreateWindowExW's arguments, so a positional initializer must follow this order.
struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
typedef CREATESTRUCTW* LPCREATESTRUCTW;

struct ACCEL {
  BYTE fVirt;
  // A virtual key when fVirt has FVIRTKEY, otherwise a character code.
  WORD key;
  WORD cmd;
};
typedef ACCEL* LPACCEL;

// Dialog templates are packed to 2 bytes, as the resource format lays them out.
#pragma pack(push, 2)
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  // The number of DLGITEMTEMPLATE entries that follow the header and its variable-length menu,
  // class and title. It must match what is in memory, since the reader walks that many.
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
};
// The fields take 4 + 4 + 4 * 2 + 2 = 18 bytes. Without the packing the size would round up to 20
// and the text after it would be read from the wrong place. Each item starts on a 4-byte boundary,
// so a builder must pad between items.
struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
};
#pragma pack(pop)
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

typedef short SHORT;

// A class named by its atom instead of its text.
#define MAKEINTATOM(atom) ((LPCWSTR)(ULONG_PTR)((WORD)(atom)))

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_DISABLED 0x08000000L
// Two bits, one of them WS_BORDER. A test for a caption must compare the masked style with the
// whole value, as a bordered window without one also gives nonzero.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// Shares its bit with WS_MAXIMIZEBOX: on a control it means a tab stop, on a window with a caption
// a maximize box.
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// With this style the template must carry a font size and face name after the title, before the
// first item.
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define CW_USEDEFAULT ((int)0x80000000)

// Extended window styles.
#define WS_EX_NOPARENTNOTIFY 0x00000004L

// Given as the parent, it makes a message-only window. The cast through LONG_PTR widens -3 with
// its sign to the full width of a handle.
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)

// Window long indexes.
#define GWL_WNDPROC (-4)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWL_STYLE (-16)
#define GWLP_USERDATA (-21)
#define GWLP_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_EXSTYLE (-20)

// A dialog's extra storage: the message result, its procedure, and a
// pointer-sized slot for the program.
#define DWLP_MSGRESULT 0
// With 8-byte pointers the slots lie at 0, 8 and 16, with 4-byte ones at 0, 4 and 8. These offsets
// are zero or more, so they can't collide with the negative window indexes.
#define DWLP_DLGPROC (DWLP_MSGRESULT + sizeof(LRESULT))
#define DWLP_USER (DWLP_DLGPROC + sizeof(DLGPROC))
#define DLGWINDOWEXTRA (sizeof(void*) == 8 ? 48 : 30)

// Dialog codes (WM_GETDLGCODE) and the default-button answer.
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
// Returned in the high word of the DM_GETDEFID result, with the button's identifier in the low
// word. It tells a real answer from the 0 of a dialog without a default button.
#define DC_HASDEFID 0x534B

// Button styles and notifications.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
// Sits in the high word of WM_COMMAND's wParam, so a click on IDOK arrives as plain 1.
#define BN_CLICKED 0

// Show commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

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
// Lies in the range each window class defines for itself, so the number has this meaning only when
// sent to a dialog.
#define DM_GETDEFID (WM_USER + 0)
#define WM_APP 0x8000

// PeekMessage options.
#define PM_NOREMOVE 0x0000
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
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
// QS_ALLEVENTS is 0x4BF and this is 0x4FF: the difference is QS_SENDMESSAGE, so a wait on the
// former doesn't wake for messages sent from other threads.
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

// Accelerator flags.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

// Virtual keys used by tests and dialogs.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SPACE 0x20
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
// Virtual keys are not characters: 0x70 is F1 in WM_KEYDOWN but a lowercase p in WM_CHAR.
#define VK_F1 0x70
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

// Standard control identifiers.
#define IDOK 1
#define IDCANCEL 2

// System colours.
#define COLOR_WINDOW 5

extern "C" {
ATOM WINAPI RegisterClassW(const WNDCLASSW* wndClass);
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// The procedure runs before this returns, so it can't rely on the caller having stored the handle
// yet. For a WS_CHILD window, `menu` carries the control identifier.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
HWND WINAPI GetParent(HWND window);
BOOL WINAPI IsChild(HWND parent, HWND window);
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
// Returns 0 for WM_QUIT and -1 on error, despite the BOOL, so a loop should test for a result
// above 0.
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageW(const MSG* msg);
LONG WINAPI GetWindowLongW(HWND window, int index);
LONG WINAPI SetWindowLongW(HWND window, int index, LONG newLong);
LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
// Returns the previous value, so 0 may be a failure or a slot that held 0. Pointers need this
// form, as LONG has 32 bits.
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR newLong);
// Nonzero means the message has already been translated and dispatched; doing so again would
// deliver it twice.
BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG msg);
HWND WINAPI CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate,
                                       HWND parent, DLGPROC dialogProc, LPARAM initParam);
// Calls the dialog's DLGPROC itself, so a DLGPROC that calls it for an unhandled message would
// recurse. It returns 0 instead.
LRESULT WINAPI DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
HWND WINAPI GetDlgItem(HWND dialog, int controlId);
HACCEL WINAPI CreateAcceleratorTableW(LPACCEL accelerators, int count);
BOOL WINAPI DestroyAcceleratorTable(HACCEL table);
// Must run before TranslateMessage; on nonzero the loop skips the message, or the keystroke would
// act twice.
int WINAPI TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg);
// The calling thread's keyboard state: 256 bytes, one per virtual key, with
// bit 7 set while the key is down. GetKeyState's result is negative then.
SHORT WINAPI GetKeyState(int virtualKey);
BOOL WINAPI GetKeyboardState(LPBYTE keyState);
// Replaces the whole table, so to change one key, read it with GetKeyboardState, alter that byte
// and write all 256 back.
BOOL WINAPI SetKeyboardState(LPBYTE keyState);
DWORD WINAPI GetCurrentThreadId(void);
}
