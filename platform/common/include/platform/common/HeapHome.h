// What the heap needs from the home it runs in; host/ and win32/ each define
// it.
#pragma once

// Ends the process when a throwing allocation cannot be met.
[[noreturn]] void HeapExhausted();
