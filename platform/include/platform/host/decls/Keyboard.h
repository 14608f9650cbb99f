// Host stand-in: the thread's keyboard state and the translation of key
// messages into characters (window/Keyboard.cpp), with the platform's
// constants and signatures.
#pragma once
// Treated like the platform's own headers: its C-style macros are not ours to lint.
#pragma GCC system_header

#include "platform/host/decls/Messages.h"

typedef short SHORT;

// Virtual keys used by tests and dialogs.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SPACE 0x20
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_F1 0x70
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

extern "C" {
BOOL WINAPI TranslateMessage(const MSG* msg);
// The calling thread's keyboard state: 256 bytes, one per virtual key, with
// bit 7 set while the key is down. GetKeyState's result is negative then.
SHORT WINAPI GetKeyState(int virtualKey);
BOOL WINAPI GetKeyboardState(LPBYTE keyState);
BOOL WINAPI SetKeyboardState(LPBYTE keyState);
}
