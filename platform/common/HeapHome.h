// What the heap needs from the home it runs in; host/ and win32/ each define
// both.
#pragma once

// The WRENFIELD_HEAP_FAIL setting (see Heap.cpp), or null where the home
// has no such setting: the device has no environment, so the Win32 build
// reads none.
const char* HeapFailureSetting();

// Ends the process when a throwing allocation cannot be met.
[[noreturn]] void HeapExhausted();
