// Host stand-in: accelerator tables and their translation into commands
// (window/Accelerators.cpp), with the platform's structures, constants and
// signatures.
#pragma once
// Treated like the platform's own headers: its C-style macros are not ours to lint.
#pragma GCC system_header

#include "platform/host/decls/Messages.h"

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
typedef ACCEL* LPACCEL;

// Accelerator flags.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

extern "C" {
HACCEL WINAPI CreateAcceleratorTableW(LPACCEL accelerators, int count);
BOOL WINAPI DestroyAcceleratorTable(HACCEL table);
int WINAPI TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg);
}
