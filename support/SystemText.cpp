// Receiving a system-parameter text into a WideString.

#include "support/SystemText.h"

bool ReceiveSystemText(WideString& text, UINT action) {
  WCHAR* buffer = text.Reserve(kSystemTextCharacters);
  if (buffer == nullptr) return false;
  // A reused buffer holds the old text: a query that fails must not leave it.
  buffer[0] = 0;
  BOOL answered = SystemParametersInfoW(action, kSystemTextCharacters, buffer, /*fWinIni=*/0);
  text.SetLength(-1);
  return answered != FALSE;
}
