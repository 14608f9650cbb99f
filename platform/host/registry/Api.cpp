// Host stand-in: the registry calls, each a request handler: the handle
// resolved and its access checked, the arguments checked as the platform
// checks them, the store synced, the work done (KeyRequests.h), the
// status returned.

#include "platform/Win32.h"
#include "platform/host/registry/DurableFile.h"
#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/KeyRequests.h"
#include "platform/host/registry/Names.h"
#include "platform/host/registry/PlatformRules.h"
#include "platform/host/registry/Registry.h"
#include "platform/host/registry/RegistryExport.h"
#include "platform/host/registry/RegistryState.h"
#include "platform/host/registry/Store.h"
#include "platform/host/registry/StoreResult.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

namespace {

// The start of every call on an open key: the registry's mutex, held for
// the call; the handle resolved; the access the call needs checked
// (ERROR_ACCESS_DENIED when the handle lacks it).
struct KeyCall {
  KeyCall(HKEY key, REGSAM needed) : guard(RegistryMutex()) {
    status = TheRegistry().handles.Resolve(key, &ref);
    if (status == ERROR_SUCCESS && needed != 0 && (ref.access & needed) == 0) {
      status = ERROR_ACCESS_DENIED;
    }
  }
  std::lock_guard<std::mutex> guard;
  KeyRef ref;
  LONG status;
};

// Runs `body` with the store synced and locked (released on return).
template <typename Body>
LONG WithStore(bool exclusive, Body body) {
  StoreLock lock;
  StoreResult entered = TheStore().Enter(exclusive, &lock);
  if (!entered.Ok()) return StatusOf(entered);
  return body();
}

// RegCloseKey writes this process's changes to the store before it
// returns, as Windows CE's does; the store is locked only when there is
// something to flush.
LONG FlushPoint() {
  if (!TheStore().Unflushed()) return ERROR_SUCCESS;
  return WithStore(/*exclusive=*/true,
                   []() -> LONG { return StatusOf(TheStore().Flush(/*everyProcess=*/false)); });
}

}  // namespace

extern "C" LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM desired,
                                     PHKEY result) {
  // Options are not looked at: REG_OPTION_OPEN_LINK finds no links here.
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyCall call(key, /*needed=*/0);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  uint32_t rootIndex;
  // A root opened with an empty or null subkey is the root's own handle
  // (observed under Wine); closing it is harmless.
  if ((subKey == nullptr || subKey[0] == 0) && RootIndex(key, &rootIndex)) {
    *result = key;
    return ERROR_SUCCESS;
  }
  Subkey parts;
  status = SplitSubkey(subKey, /*creating=*/false, &parts);
  if (status != ERROR_SUCCESS) return status;
  return WithStore(/*exclusive=*/false,
                   [&]() -> LONG { return OpenBelow(ref, parts, desired, result); });
}

extern "C" LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/,
                                       LPWSTR /*keyClass*/, DWORD /*options*/, REGSAM desired,
                                       const LPSECURITY_ATTRIBUTES /*securityAttributes*/,
                                       PHKEY result, LPDWORD disposition) {
  // Classes, security and volatility are not kept: the .reg format has no
  // place for them. A volatile key is stored like any other.
  if (result == nullptr) return ERROR_INVALID_PARAMETER;  // Wine crashes here
  // Observed under Wine: a zero key leaves the result untouched; any other
  // failure clears it.
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  *result = nullptr;
  LONG status;
  if (PlatformCreateOpensKeyItself(key, subKey, result, disposition, &status)) return status;
  KeyCall call(key, /*needed=*/0);
  const KeyRef& ref = call.ref;
  status = call.status;
  if (status != ERROR_SUCCESS) return status;
  Subkey parts;
  status = SplitSubkey(subKey, /*creating=*/true, &parts);
  if (status != ERROR_SUCCESS) return status;
  return WithStore(/*exclusive=*/true,
                   [&]() -> LONG { return CreateBelow(ref, parts, desired, result, disposition); });
}

extern "C" LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type,
                                      const BYTE* data, DWORD dataSize) {
  // The reserved argument is ignored, as Wine ignores it (observed).
  KeyCall call(key, /*needed=*/KEY_SET_VALUE);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  uint32_t nameLength = NameLength(valueName);
  if (nameLength > PlatformMaxValueNameLength()) return ERROR_INVALID_PARAMETER;
  if (data == nullptr && dataSize > 0) return ERROR_NOACCESS;
  return WithStore(/*exclusive=*/true, [&]() -> LONG {
    return SetValue(ref, valueName, nameLength, type, data, dataSize);
  });
}

extern "C" LONG WINAPI RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  uint32_t index;
  // Roots are never closed, but closing one is a flush point too.
  if (RootIndex(key, &index)) return FlushPoint();
  if (!TheRegistry().handles.Find(key, &index)) return ERROR_INVALID_HANDLE;
  // The handle is closed even when the flush fails: the failure is returned
  // (and said), and the changes wait in the log for the next flush point.
  TheRegistry().handles.Release(index);
  return FlushPoint();
}

extern "C" LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD /*reserved*/,
                                        LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  // Observed under Wine: asked for the size alone, the caller gets 0 on any
  // failure after the zero-key check (a missing value, a refused handle);
  // with a buffer, the size is left as given. The type is never touched.
  if (data == nullptr && dataSize != nullptr) *dataSize = 0;
  KeyCall call(key, /*needed=*/KEY_QUERY_VALUE);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  uint32_t nameLength = NameLength(valueName);
  return WithStore(/*exclusive=*/false, [&]() -> LONG {
    return QueryValue(ref, valueName, nameLength, type, data, dataSize);
  });
}

extern "C" LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                                     LPDWORD /*reserved*/, LPWSTR keyClass, LPDWORD classLength,
                                     PFILETIME lastWriteTime) {
  KeyCall call(key, /*needed=*/KEY_ENUMERATE_SUB_KEYS);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;  // Wine crashes
  return WithStore(/*exclusive=*/false, [&]() -> LONG {
    return EnumKey(ref, index, name, nameLength, keyClass, classLength, lastWriteTime);
  });
}

extern "C" LONG WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName,
                                     LPDWORD valueNameLength, LPDWORD /*reserved*/, LPDWORD type,
                                     LPBYTE data, LPDWORD dataSize) {
  KeyCall call(key, /*needed=*/KEY_QUERY_VALUE);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  if (valueName == nullptr || valueNameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithStore(/*exclusive=*/false, [&]() -> LONG {
    return EnumValue(ref, index, valueName, valueNameLength, type, data, dataSize);
  });
}

extern "C" LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  KeyCall call(key, /*needed=*/KEY_SET_VALUE);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  uint32_t nameLength = NameLength(valueName);
  return WithStore(/*exclusive=*/true,
                   [&]() -> LONG { return DeleteValue(ref, valueName, nameLength); });
}

extern "C" LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  KeyCall call(key, /*needed=*/0);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  Subkey parts;
  status = SplitSubkey(subKey, /*creating=*/false, &parts);
  if (status != ERROR_SUCCESS) return status;
  return WithStore(/*exclusive=*/true, [&]() -> LONG { return DeleteKey(ref, parts); });
}

extern "C" LONG WINAPI RegFlushKey(HKEY key) {
  KeyCall call(key, /*needed=*/0);
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  // As on Windows CE, every change made so far is committed, whichever
  // process made it.
  status = WithStore(/*exclusive=*/false, [&]() -> LONG { return ERROR_SUCCESS; });
  if (status != ERROR_SUCCESS || (!TheStore().Unflushed() && !TheStore().HasLog())) return status;
  return WithStore(/*exclusive=*/true,
                   []() -> LONG { return StatusOf(TheStore().Flush(/*everyProcess=*/true)); });
}

LONG RegistryExportKey(HKEY root, LPCWSTR subKey, const char* filePath, int* failure,
                       LPCWSTR spelling, bool* unflushed) {
  if (failure != nullptr) *failure = 0;
  if (unflushed != nullptr) *unflushed = false;
  KeyCall call(root, /*needed=*/0);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  Subkey parts;
  status = SplitSubkey(subKey, /*creating=*/false, &parts);
  if (status != ERROR_SUCCESS) return status;
  ByteBuffer text;
  status = WithStore(/*exclusive=*/false,
                     [&]() -> LONG { return ExportText(ref, parts, spelling, &text); });
  if (status != ERROR_SUCCESS) return status;
  // The file is replaced whole and durably: a failure leaves it as it was,
  // unless only its folder's flush failed (then it is new, not durable).
  struct stat info;
  mode_t mode = Files().lstat(filePath, &info) == 0 && S_ISREG(info.st_mode)
                    ? static_cast<mode_t>(info.st_mode & 07777)
                    : NewFileMode();
  DurableFile file;
  int fd = file.Create(filePath);
  bool ok = fd >= 0 && Files().fchmod(fd, mode) == 0 &&
            file.Write(text.Data(), text.Count()) == 0 && file.Commit() == 0;
  if (ok) return ERROR_SUCCESS;
  int error = errno;
  if (unflushed != nullptr) *unflushed = file.FailedStep() == DurableFile::Step::FlushFolder;
  if (failure != nullptr) *failure = error;
  return StatusOf(StoreResult(StoreFault::System, StoreFile::Target, error));
}

LONG RegistryHoldShared() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  return StatusOf(TheStore().HoldShared());
}

void RegistryReleaseShared() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  TheStore().ReleaseShared();
}

LONG RegistryStoreFiles(char* store, char* log, char* lock, size_t capacity) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  const char* paths[3];
  LONG status = StatusOf(TheStore().Paths(&paths[0], &paths[1], &paths[2]));
  if (status != ERROR_SUCCESS) return status;
  char* out[3] = {store, log, lock};
  for (int i = 0; i < 3; ++i) {
    size_t length = strlen(paths[i]);
    if (length >= capacity) return ERROR_FILENAME_EXCED_RANGE;
    memcpy(out[i], paths[i], length + 1);
  }
  return ERROR_SUCCESS;
}

void RegistryForgetAll(const char* path) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  TheRegistry().handles.ReleaseAll();
  TheStore().Reset(path);
}

uint32_t RegistryOpenHandleCount() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  return TheRegistry().handles.Open();
}

LONG RegistryFoldNow() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  return WithStore(/*exclusive=*/true, [&]() -> LONG { return StatusOf(TheStore().Fold()); });
}

LONG RegistryExitNow() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  TheRegistry().handles.ReleaseAll();
  return StatusOf(TheStore().Exit());
}
