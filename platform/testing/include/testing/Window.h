// Test control: readings and controls of the stand-in's window manager
// (host only). Only test code links the test controls.
#pragma once

#include <stddef.h>

#include "platform/Win32.h"

// Live windows that belong to the calling thread.
size_t TestWindowLiveCount();

// Makes the next window created (by any thread) carry `deadWindow`'s handle
// value, as the platform does once that slot's generations have gone round.
// False, with nothing armed, when the handle was never given out or its slot
// is taken again (a freed slot goes to the next window that is created, with
// a new value, so arm this right after the window's destruction).
bool TestWindowReuseHandle(HWND deadWindow);

// Makes the calling thread's next GetMessageW fail: it returns -1 with
// `lastError` (nonzero) and takes nothing from the queue, as the platform's
// does when it cannot retrieve a message.
void TestWindowFailNextGetMessage(DWORD lastError);

// Returns the stand-in to its starting state for the calling thread: its
// windows are freed without messages, its queue, quit flag and keyboard
// state are emptied, an armed GetMessageW failure is dropped, and every program class without
// windows, every accelerator table and every event is dropped.
void TestWindowReset();
