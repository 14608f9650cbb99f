// Host-only test fake: wraps platform calls at link time (GNU ld --wrap),
// records each one while recording is on, and forwards it to the stand-in.

#include "platform/recording/CallRecorder.h"

#include <mutex>

namespace {

// Calls land in a `__wrap_` function, which fills a CallRecord, hands it to Record and forwards
// the arguments unchanged to its `__real_` counterpart. This lock guards the flag and list shared
// by those wrappers and the start, stop and count functions. It is not held while a call is
// forwarded, so a platform call that re-enters a wrapper can't deadlock.
std::mutex g_lock;
bool g_recording = false;
std::vector<CallRecord> g_calls;

// Null becomes an empty string, so wrappers that must tell the two apart also set textIsNull.
// Other text must end in NUL; the copy keeps the record valid after the caller's buffer is gone.
std::u16string Copy(LPCWSTR text) {
  return text == nullptr ? std::u16string()
                         : std::u16string(reinterpret_cast<const char16_t*>(text));
}

// The flag is tested under the same lock as the append, so no record slips in once
// StopRecordingCalls has returned.
void Record(const CallRecord& record) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_recording) g_calls.push_back(record);
}

}  // namespace

void StartRecordingCalls() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.clear();
  g_recording = true;
}

// Swapping leaves g_calls empty: a second stop returns nothing, and CountRecordedCalls gives 0
// afterwards, so count before stopping.
std::vector<CallRecord> StopRecordingCalls() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_recording = false;
  std::vector<CallRecord> calls;
  calls.swap(g_calls);
  return calls;
}

size_t CountRecordedCalls(PlatformCall call) {
  std::lock_guard<std::mutex> guard(g_lock);
  size_t count = 0;
  // Open, set, set, close counts as 2 for RegSetValueExW.
  for (const CallRecord& record : g_calls) count += record.call == call ? 1 : 0;
  return count;
}

extern "C" {

// With `--wrap=X` the linker sends references to X to `__wrap_X` and resolves `__real_X` to X
// itself. C linkage carries no parameter types, so a signature that differs from the platform's
// would still link.
LONG __real_RegOpenKeyExW(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
LONG __real_RegCreateKeyExW(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM,
                            const LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
LONG __real_RegSetValueExW(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
LONG __real_RegCloseKey(HKEY);
LONG __real_GetWindowLongW(HWND, int);
LONG_PTR __real_GetWindowLongPtrW(HWND, int);
LONG __real_SetWindowLongW(HWND, int, LONG);
LONG_PTR __real_SetWindowLongPtrW(HWND, int, LONG_PTR);
LRESULT __real_DefWindowProcW(HWND, UINT, WPARAM, LPARAM);
BOOL __real_SystemParametersInfoW(UINT, UINT, PVOID, UINT);
ATOM __real_RegisterClassW(const WNDCLASSW*);

LONG __wrap_RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  CallRecord record{PlatformCall::RegOpenKeyExW};
  record.key = key;
  record.textIsNull = subKey == nullptr;
  record.text = Copy(subKey);
  record.options = options;
  record.access = desired;
  // Registry calls are forwarded before they are recorded because the record includes the returned
  // status; failed calls are recorded too.
  record.result = __real_RegOpenKeyExW(key, subKey, options, desired, result);
  Record(record);
  return record.result;
}

LONG __wrap_RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                            DWORD options, REGSAM desired, const LPSECURITY_ATTRIBUTES attributes,
                            PHKEY result, LPDWORD disposition) {
  CallRecord record{PlatformCall::RegCreateKeyExW};
  record.key = key;
  record.textIsNull = subKey == nullptr;
  record.text = Copy(subKey);
  record.options = options;
  record.access = desired;
  record.result = __real_RegCreateKeyExW(key, subKey, reserved, keyClass, options, desired,
                                         attributes, result, disposition);
  Record(record);
  return record.result;
}

LONG __wrap_RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                           const BYTE* data, DWORD dataSize) {
  CallRecord record{PlatformCall::RegSetValueExW};
  record.key = key;
  record.textIsNull = valueName == nullptr;
  record.text = Copy(valueName);
  record.type = type;
  // Copies dataSize bytes, terminator included: SetString's "ab" arrives as (2 + 1) * 2 = 6 bytes.
  // Null data leaves the vector empty whatever dataSize says.
  if (data != nullptr) record.data.assign(data, data + dataSize);
  record.result = __real_RegSetValueExW(key, valueName, reserved, type, data, dataSize);
  Record(record);
  return record.result;
}

LONG __wrap_RegCloseKey(HKEY key) {
  CallRecord record{PlatformCall::RegCloseKey};
  record.key = key;
  record.result = __real_RegCloseKey(key);
  Record(record);
  return record.result;
}

LONG __wrap_GetWindowLongW(HWND window, int index) {
  CallRecord record{PlatformCall::GetWindowLongW};
  record.window = window;
  // Recorded before forwarding, so this entry precedes those of any wrapped calls made inside it.
  Record(record);
  return __real_GetWindowLongW(window, index);
}

LONG_PTR __wrap_GetWindowLongPtrW(HWND window, int index) {
  CallRecord record{PlatformCall::GetWindowLongPtrW};
  record.window = window;
  Record(record);
  return __real_GetWindowLongPtrW(window, index);
}

LONG __wrap_SetWindowLongW(HWND window, int index, LONG value) {
  CallRecord record{PlatformCall::SetWindowLongW};
  record.window = window;
  Record(record);
  return __real_SetWindowLongW(window, index, value);
}

LONG_PTR __wrap_SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  CallRecord record{PlatformCall::SetWindowLongPtrW};
  record.window = window;
  Record(record);
  return __real_SetWindowLongPtrW(window, index, value);
}

LRESULT __wrap_DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CallRecord record{PlatformCall::DefWindowProcW};
  record.window = window;
  record.message = message;
  Record(record);
  return __real_DefWindowProcW(window, message, wParam, lParam);
}

BOOL __wrap_SystemParametersInfoW(UINT action, UINT size, PVOID buffer, UINT winIni) {
  CallRecord record{PlatformCall::SystemParametersInfoW};
  record.action = action;
  record.size = size;
  // Only the address is kept; what the buffer holds is not captured.
  record.buffer = buffer;
  Record(record);
  return __real_SystemParametersInfoW(action, size, buffer, winIni);
}

ATOM __wrap_RegisterClassW(const WNDCLASSW* windowClass) {
  CallRecord record{PlatformCall::RegisterClassW};
  if (windowClass != nullptr) {
    // A shallow copy: its string pointers still belong to the caller, so read the class name from
    // text. A null windowClass is still recorded, with these fields at their defaults.
    record.windowClass = *windowClass;
    record.text = Copy(windowClass->lpszClassName);
  }
  Record(record);
  return __real_RegisterClassW(windowClass);
}

}  // extern "C"
