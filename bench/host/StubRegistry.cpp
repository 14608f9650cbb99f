// A registry that allocates nothing, for counting the program's own
// allocations: the four calls DeviceFactsApp::Init makes, defined here so
// the stand-in's registry is never linked in. Each call records itself and
// the heap's counts as they stand when it is made.

#include "bench/host/StubRegistry.h"

namespace {

StubCall g_calls[kMaxStubCalls];
uint32_t g_callCount = 0;
uintptr_t g_nextHandle = 0x100;

void Record(const char* name, HKEY key, LPCWSTR text) {
  if (g_callCount == kMaxStubCalls) return;
  StubCall& call = g_calls[g_callCount++];
  call.name = name;
  call.key = key;
  // Copied now: a value's name lives only as long as the statement that
  // sets it.
  uint32_t used = 0;
  if (text == nullptr) {
    call.text[used++] = '-';
  } else {
    call.text[used++] = '"';
    for (; *text != 0 && used < sizeof(call.text) - 2; ++text) {
      call.text[used++] = static_cast<char>(*text < 0x80 ? *text : '?');
    }
    call.text[used++] = '"';
  }
  call.text[used] = 0;
  call.heap = TestHeapCounts();
}

HKEY NewHandle() {
  return reinterpret_cast<HKEY>(g_nextHandle += 4);
}

}  // namespace

const StubCall* StubCalls(uint32_t* count) {
  *count = g_callCount;
  return g_calls;
}

extern "C" LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/,
                                     REGSAM /*desired*/, PHKEY result) {
  Record("RegOpenKeyExW", key, subKey);
  *result = NewHandle();
  return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/,
                                       LPWSTR /*keyClass*/, DWORD /*options*/, REGSAM /*desired*/,
                                       LPSECURITY_ATTRIBUTES /*security*/, PHKEY result,
                                       LPDWORD disposition) {
  Record("RegCreateKeyExW", key, subKey);
  *result = NewHandle();
  if (disposition != nullptr) *disposition = REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/,
                                      DWORD /*type*/, const BYTE* /*data*/, DWORD /*size*/) {
  Record("RegSetValueExW", key, valueName);
  return ERROR_SUCCESS;
}

extern "C" LONG WINAPI RegCloseKey(HKEY key) {
  Record("RegCloseKey", key, nullptr);
  return ERROR_SUCCESS;
}
