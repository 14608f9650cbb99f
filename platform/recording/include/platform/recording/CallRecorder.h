// Host-only test fake: records the platform calls a piece of code makes, for
// the tests where the number or shape of those calls is the behaviour.
// Linked only into call-shape tests; the calls still reach the stand-in.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/Win32.h"

enum class PlatformCall {
  RegOpenKeyExW,
  RegCreateKeyExW,
  RegSetValueExW,
  RegCloseKey,
  GetWindowLongW,
  GetWindowLongPtrW,
  SetWindowLongW,
  SetWindowLongPtrW,
  DefWindowProcW,
  SystemParametersInfoW,
  RegisterClassW,
};

struct CallRecord {
  PlatformCall call;
  HKEY key = nullptr;            // registry calls: the key handle passed
  bool textIsNull = false;       // the subkey or value name was a null pointer
  std::u16string text;           // the subkey or value name
  DWORD options = 0;             // RegOpenKeyExW / RegCreateKeyExW options
  REGSAM access = 0;             // the access asked for
  DWORD type = 0;                // RegSetValueExW's type
  std::vector<uint8_t> data;     // RegSetValueExW's bytes
  HWND window = nullptr;         // window calls: the window
  UINT message = 0;              // DefWindowProcW's message
  LONG result = 0;               // registry calls: the status returned
  UINT action = 0;               // SystemParametersInfoW's action
  UINT size = 0;                 // SystemParametersInfoW's uiParam
  const void* buffer = nullptr;  // SystemParametersInfoW's pvParam
  WNDCLASSW windowClass = {};    // RegisterClassW's record (lpszClassName copied to text)
};

// Starts a fresh record; calls made before are forgotten.
void StartRecordingCalls();
// Stops recording and returns what was recorded.
std::vector<CallRecord> StopRecordingCalls();
// The calls recorded so far of one kind.
size_t CountRecordedCalls(PlatformCall call);
