// Host stand-in: the process's one module.

#include "platform/Win32.h"

namespace {
// The stand-in has one module; its handle is the address of this marker.
const char g_moduleMarker = 0;
}  // namespace

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName != nullptr) {
    SetLastError(ERROR_FILE_NOT_FOUND);  // the stand-in loads no other modules
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(const_cast<char*>(&g_moduleMarker));
}
