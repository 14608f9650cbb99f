// The chain every message taken from the queue passes through: the modeless
// dialog, then the accelerator table, then translation and dispatch.
#pragma once

#include "platform/Win32.h"

void FilterAndDispatch(MSG* message, HACCEL accelerators, HWND acceleratorTarget);
