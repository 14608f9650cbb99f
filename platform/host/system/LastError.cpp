// Host stand-in: the calling thread's last-error code.

#include "platform/Win32.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}  // namespace

extern "C" DWORD WINAPI GetLastError(void) {
  return t_lastError;
}
extern "C" void WINAPI SetLastError(DWORD error) {
  t_lastError = error;
}
