// Host stand-in: the registry calls, their key handles and access checks.

#include "platform/Win32.h"
#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/Names.h"
#include "platform/host/registry/PlatformRules.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"
#include "platform/host/registry/Registry.h"
#include "platform/host/registry/RegistryExport.h"
#include "platform/host/registry/RegistryState.h"
#include "platform/host/registry/Store.h"
#include "platform/host/registry/StoreStatus.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>

namespace {

// The key a handle names in the current tree (the store synced), or
// ERROR_KEY_DELETED.
LONG Find(const KeyRef& ref, reg::Key** key) {
  reg::Key* root = TheStore().Tree()->roots[ref.root];
  *key = WalkPath(root, ref.path, ref.pathLength);
  return *key == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// Find(), with the key's values parsed from the store's text if they were
// still pending.
LONG FindWithValues(const KeyRef& ref, reg::Key** key) {
  LONG status = Find(ref, key);
  if (status != ERROR_SUCCESS) return status;
  return LoadPendingValues(*key) ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

REGSAM MapAccess(REGSAM desired) {
  REGSAM access = desired & (KEY_ALL_ACCESS | KEY_WOW64_64KEY | KEY_WOW64_32KEY);
  if ((desired & (MAXIMUM_ALLOWED | GENERIC_ALL)) != 0) access |= KEY_ALL_ACCESS;
  if ((desired & GENERIC_READ) != 0) access |= KEY_READ;
  if ((desired & GENERIC_WRITE) != 0) access |= KEY_WRITE;
  if ((desired & GENERIC_EXECUTE) != 0) access |= KEY_EXECUTE;
  return PlatformGrantedAccess(access);
}

// A subkey argument split into its names.
struct Component {
  const char16_t* name;
  uint32_t length;
};

// Splits `subKey` at backslashes. As Wine does (observed): a leading
// backslash is ERROR_BAD_PATHNAME, empty components (a doubled or trailing
// backslash) are skipped, and a name longer than kMaxKeyNameLength is
// ERROR_INVALID_PARAMETER. For a key to be created, a line break in a name
// is ERROR_INVALID_PARAMETER too: the .reg format can't carry it in a key
// line (Wine's export writes it raw and breaks the file).
LONG SplitSubkey(const char16_t* subKey, bool creating, GrowableArray<Component>* parts) {
  if (subKey == nullptr) return ERROR_SUCCESS;
  if (subKey[0] == u'\\') return ERROR_BAD_PATHNAME;
  uint32_t start = 0;
  while (subKey[start] != 0) {
    uint32_t end = start;
    bool lineBreak = false;
    while (subKey[end] != 0 && subKey[end] != u'\\') {
      if (subKey[end] == u'\r' || subKey[end] == u'\n') lineBreak = true;
      ++end;
    }
    uint32_t length = end - start;
    if (length > PlatformMaxKeyNameLength()) return ERROR_INVALID_PARAMETER;
    if (creating && lineBreak) return ERROR_INVALID_PARAMETER;
    if (length > 0 && !parts->Append(Component{subKey + start, length})) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    start = subKey[end] == 0 ? end : end + 1;
  }
  return ERROR_SUCCESS;
}

// The key `parts` names below the handle's key: ERROR_KEY_DELETED when the
// handle's own key is gone, ERROR_FILE_NOT_FOUND when a level is missing.
LONG FindBelow(const KeyRef& ref, const GrowableArray<Component>& parts, reg::Key** key) {
  LONG status = Find(ref, key);
  if (status != ERROR_SUCCESS) return status;
  for (uint32_t i = 0; i < parts.Count(); ++i) {
    uint32_t index;
    if (!FindChild(*key, parts[i].name, parts[i].length, &index)) return ERROR_FILE_NOT_FOUND;
    *key = (*key)->children[index];
  }
  return ERROR_SUCCESS;
}

// The path of `key` below its root, names joined by backslashes.
bool RelativePath(const reg::Key* key, UnitBuffer* path) {
  GrowableArray<const reg::Key*> chain;
  for (const reg::Key* k = key; k->parent != nullptr; k = k->parent) {
    if (!chain.Append(k)) return false;
  }
  for (uint32_t i = chain.Count(); i-- > 0;) {
    if (path->Count() > 0 && !path->Append(u'\\')) return false;
    if (!path->Append(chain[i]->name, chain[i]->nameLength)) return false;
  }
  return true;
}

// Copies a path for a handle; false when memory is out.
bool CopyPath(const UnitBuffer& path, char16_t** copy) {
  *copy = nullptr;
  if (path.Count() == 0) return true;
  *copy = static_cast<char16_t*>(StorageAllocate(path.Count() * sizeof(char16_t)));
  if (*copy == nullptr) return false;
  memcpy(*copy, path.Data(), path.Count() * sizeof(char16_t));
  return true;
}

// A new handle on `key` (with the store locked). ERROR_NOT_ENOUGH_MEMORY
// when the handle can't be had.
LONG NewHandle(uint32_t root, const reg::Key* key, REGSAM access, HKEY* result) {
  UnitBuffer path;
  char16_t* copy;
  uint32_t slot;
  if (!RelativePath(key, &path) || !CopyPath(path, &copy)) return ERROR_NOT_ENOUGH_MEMORY;
  if (!TheRegistry().handles.Reserve(&slot)) {
    StorageFree(copy);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  *result = TheRegistry().handles.Install(slot, root, copy, path.Count(), access);
  return ERROR_SUCCESS;
}

// Copies the data into a buffer of `capacity` bytes (at least its size).
// Observed under Wine, for RegQueryValueExW and RegEnumValueW alike: text
// (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) comes back with the size it was
// stored with, terminated or not, odd or even; when its last two bytes are
// not both zero and the buffer holds two more, a NUL unit follows the data,
// not counted in the size. (Data of one byte is left out: there Wine writes
// past a buffer of one byte.)
void CopyData(const reg::Value& value, LPBYTE data, DWORD capacity) {
  if (value.size > 0) memcpy(data, value.data, value.size);
  bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
  bool unterminated =
      value.size >= 2 && (value.data[value.size - 2] != 0 || value.data[value.size - 1] != 0);
  if (text && unterminated && capacity - value.size >= 2) {
    data[value.size] = 0, data[value.size + 1] = 0;
  }
}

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
  return TheStore().With(exclusive, body);
}

// RegCloseKey writes this process's changes to the store before it
// returns, as Windows CE's does; the store is locked only when there is
// something to flush.
LONG FlushPoint() {
  if (!TheStore().Unflushed()) return ERROR_SUCCESS;
  return WithStore(/*exclusive=*/true,
                   []() -> LONG { return TheStore().Flush(/*everyProcess=*/false); });
}

}  // namespace

extern "C" LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired,
                                     PHKEY result) {
  (void)options;  // REG_OPTION_OPEN_LINK: the stand-in has no links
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
  GrowableArray<Component> parts;
  status = SplitSubkey(subKey, /*creating=*/false, &parts);
  if (status != ERROR_SUCCESS) return status;
  return WithStore(/*exclusive=*/false, [&]() -> LONG {
    reg::Key* found;
    LONG walked = FindBelow(ref, parts, &found);
    if (walked != ERROR_SUCCESS) return walked;
    return NewHandle(ref.root, found, MapAccess(desired), result);
  });
}

extern "C" LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                                       DWORD options, REGSAM desired,
                                       const LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                                       LPDWORD disposition) {
  // Classes, security and volatility are not kept: the .reg format has no
  // place for them. A volatile key is stored like any other.
  (void)reserved, (void)keyClass, (void)options, (void)securityAttributes;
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
  GrowableArray<Component> parts;
  status = SplitSubkey(subKey, /*creating=*/true, &parts);
  if (status != ERROR_SUCCESS) return status;
  return WithStore(/*exclusive=*/true, [&]() -> LONG {
    reg::Key* parent;
    LONG found = Find(ref, &parent);
    if (found != ERROR_SUCCESS) return found;
    uint32_t existing = 0;
    uint32_t insertAt = 0;
    for (; existing < parts.Count(); ++existing) {
      if (!FindChild(parent, parts[existing].name, parts[existing].length, &insertAt)) break;
      parent = parent->children[insertAt];
    }
    if (existing == parts.Count()) {
      LONG opened = NewHandle(ref.root, parent, MapAccess(desired), result);
      // Wine reports an empty subkey as a new key (observed).
      if (opened == ERROR_SUCCESS && disposition != nullptr) {
        *disposition = parts.Count() == 0 ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
      }
      return opened;
    }
    uint32_t depth = parts.Count() - existing;
    for (const reg::Key* k = parent; k->parent != nullptr; k = k->parent) ++depth;
    if (depth > PlatformMaxKeyDepth()) return ERROR_INVALID_PARAMETER;
    // Everything the change needs is allocated before the log is written,
    // so once the record is written the tree can't fail to take it.
    reg::Key* chain = nullptr;
    reg::Key* deepest = nullptr;
    bool ok = parent->children.ReserveMore(1);
    for (uint32_t i = existing; ok && i < parts.Count(); ++i) {
      if (deepest != nullptr && !deepest->children.Reserve(1)) {
        ok = false;
        break;
      }
      reg::Key* level = NewKey(parts[i].name, parts[i].length);
      if (level == nullptr) {
        ok = false;
        break;
      }
      if (deepest == nullptr) {
        chain = level;
      } else {
        deepest->children.InsertReserved(0, level);  // reserved above
        level->parent = deepest;
      }
      deepest = level;
    }
    UnitBuffer fullPath;
    UnitBuffer relative;
    ByteBuffer record;
    char16_t* copy = nullptr;
    uint32_t slot = 0;
    if (ok) {
      chain->parent = parent;  // for the paths; linked into the parent below
      ok = AppendKeyPath(deepest, &fullPath) && RelativePath(deepest, &relative) &&
           CopyPath(relative, &copy) && TheRegistry().handles.Reserve(&slot) &&
           AppendCreateRecord(fullPath, &record);
      chain->parent = nullptr;
    }
    if (!ok) {
      StorageFree(copy);
      if (chain != nullptr) FreeKey(chain);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    LONG applied = TheStore().ApplyChange(record, [&]() {
      chain->parent = parent;
      parent->children.InsertReserved(insertAt, chain);
      *result =
          TheRegistry().handles.Install(slot, ref.root, copy, relative.Count(), MapAccess(desired));
      if (disposition != nullptr) *disposition = REG_CREATED_NEW_KEY;
    });
    if (applied != ERROR_SUCCESS) {
      StorageFree(copy);
      FreeKey(chain);
    }
    return applied;
  });
}

extern "C" LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type,
                                      const BYTE* data, DWORD dataSize) {
  (void)reserved;  // Wine ignores it (observed)
  KeyCall call(key, /*needed=*/KEY_SET_VALUE);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  uint32_t nameLength = NameLength(valueName);
  if (nameLength > PlatformMaxValueNameLength()) return ERROR_INVALID_PARAMETER;
  if (data == nullptr && dataSize > 0) return ERROR_NOACCESS;
  return WithStore(/*exclusive=*/true, [&]() -> LONG {
    reg::Key* target;
    LONG found = FindWithValues(ref, &target);
    if (found != ERROR_SUCCESS) return found;
    uint32_t index;
    if (FindValue(target, valueName, nameLength, &index) &&
        SameData(target->values[index], type, data, dataSize)) {
      return ERROR_SUCCESS;  // nothing changes
    }
    reg::Value prepared;
    if (!PrepareValue(target, valueName, nameLength, type, data, dataSize, &prepared)) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    UnitBuffer path;
    ByteBuffer record;
    if (!AppendKeyPath(target, &path) || !AppendSetRecord(path, prepared, &record)) {
      FreeValue(&prepared);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    LONG applied = TheStore().ApplyChange(record, [&]() { CommitValue(target, prepared); });
    if (applied != ERROR_SUCCESS) FreeValue(&prepared);
    return applied;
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

extern "C" LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type,
                                        LPBYTE data, LPDWORD dataSize) {
  (void)reserved;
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
    reg::Key* target;
    LONG found = FindWithValues(ref, &target);
    if (found != ERROR_SUCCESS) return found;
    uint32_t index;
    if (!FindValue(target, valueName, nameLength, &index)) return ERROR_FILE_NOT_FOUND;
    const reg::Value& value = target->values[index];
    DWORD needed = value.size;
    if (type != nullptr) *type = value.type;
    if (data != nullptr && *dataSize < needed) {
      *dataSize = needed;
      return ERROR_MORE_DATA;
    }
    if (data != nullptr) CopyData(value, data, *dataSize);
    if (dataSize != nullptr) *dataSize = needed;
    return ERROR_SUCCESS;
  });
}

extern "C" LONG WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength,
                                     LPDWORD reserved, LPWSTR keyClass, LPDWORD classLength,
                                     PFILETIME lastWriteTime) {
  (void)reserved;
  KeyCall call(key, /*needed=*/KEY_ENUMERATE_SUB_KEYS);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  if (name == nullptr || nameLength == nullptr) return ERROR_INVALID_PARAMETER;  // Wine crashes
  return WithStore(/*exclusive=*/false, [&]() -> LONG {
    reg::Key* target;
    LONG found = Find(ref, &target);
    if (found != ERROR_SUCCESS) return found;
    if (index >= target->children.Count()) return ERROR_NO_MORE_ITEMS;
    const reg::Key* child = target->children[index];
    // Too small a buffer leaves the length as the caller gave it (observed).
    if (child->nameLength + 1 > *nameLength) return ERROR_MORE_DATA;
    memcpy(name, child->name, child->nameLength * sizeof(WCHAR));
    name[child->nameLength] = 0;
    *nameLength = child->nameLength;
    // Keys carry no class: an empty one.
    if (keyClass != nullptr && classLength != nullptr && *classLength > 0) keyClass[0] = 0;
    if (classLength != nullptr) *classLength = 0;
    if (lastWriteTime != nullptr) {
      // The store keeps no times: the time of the call stands in.
      struct timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      uint64_t ticks = (static_cast<uint64_t>(now.tv_sec) + 11644473600ull) * 10000000ull +
                       static_cast<uint64_t>(now.tv_nsec) / 100;
      lastWriteTime->dwLowDateTime = static_cast<DWORD>(ticks);
      lastWriteTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    }
    return ERROR_SUCCESS;
  });
}

extern "C" LONG WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName,
                                     LPDWORD valueNameLength, LPDWORD reserved, LPDWORD type,
                                     LPBYTE data, LPDWORD dataSize) {
  (void)reserved;
  KeyCall call(key, /*needed=*/KEY_QUERY_VALUE);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  if (valueName == nullptr || valueNameLength == nullptr) return ERROR_INVALID_PARAMETER;
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  return WithStore(/*exclusive=*/false, [&]() -> LONG {
    reg::Key* target;
    LONG found = FindWithValues(ref, &target);
    if (found != ERROR_SUCCESS) return found;
    if (index >= target->values.Count()) return ERROR_NO_MORE_ITEMS;
    const reg::Value& value = target->values[index];
    DWORD needed = value.size;
    if (type != nullptr) *type = value.type;
    // The data's size is reported even when the name does not fit (observed).
    if (value.nameLength + 1 > *valueNameLength) {
      if (dataSize != nullptr) *dataSize = needed;
      return ERROR_MORE_DATA;
    }
    if (value.nameLength > 0) memcpy(valueName, value.name, value.nameLength * sizeof(WCHAR));
    valueName[value.nameLength] = 0;
    *valueNameLength = value.nameLength;
    if (data != nullptr && *dataSize < needed) {
      *dataSize = needed;
      return ERROR_MORE_DATA;
    }
    if (data != nullptr) CopyData(value, data, *dataSize);
    if (dataSize != nullptr) *dataSize = needed;
    return ERROR_SUCCESS;
  });
}

extern "C" LONG WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  KeyCall call(key, /*needed=*/KEY_SET_VALUE);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  uint32_t nameLength = NameLength(valueName);
  return WithStore(/*exclusive=*/true, [&]() -> LONG {
    reg::Key* target;
    LONG found = FindWithValues(ref, &target);
    if (found != ERROR_SUCCESS) return found;
    uint32_t index;
    if (!FindValue(target, valueName, nameLength, &index)) return ERROR_FILE_NOT_FOUND;
    UnitBuffer path;
    ByteBuffer record;
    if (!AppendKeyPath(target, &path) ||
        !AppendDeleteValueRecord(path, valueName, nameLength, &record)) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    return TheStore().ApplyChange(record, [&]() {
      (void)RemoveValue(target, valueName, nameLength);  // found above
    });
  });
}

extern "C" LONG WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  KeyCall call(key, /*needed=*/0);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  GrowableArray<Component> parts;
  status = SplitSubkey(subKey, /*creating=*/false, &parts);
  if (status != ERROR_SUCCESS) return status;
  return WithStore(/*exclusive=*/true, [&]() -> LONG {
    reg::Key* target;
    LONG found = FindBelow(ref, parts, &target);
    if (found != ERROR_SUCCESS) return found;
    // A root, or a key with subkeys, can't be deleted (observed).
    if (target->parent == nullptr || target->children.Count() > 0) return ERROR_ACCESS_DENIED;
    UnitBuffer path;
    ByteBuffer record;
    if (!AppendKeyPath(target, &path) || !AppendDeleteKeyRecord(path, &record)) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    return TheStore().ApplyChange(record, [&]() {
      reg::Key* parent = target->parent;
      uint32_t index;
      (void)FindChild(parent, target->name, target->nameLength, &index);  // it is there
      parent->children.Remove(index);
      target->parent = nullptr;
      FreeKey(target);
    });
  });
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
                   []() -> LONG { return TheStore().Flush(/*everyProcess=*/true); });
}

LONG RegistryExportKey(HKEY root, LPCWSTR subKey, const char* filePath, int* failure,
                       LPCWSTR spelling) {
  if (failure != nullptr) *failure = 0;
  KeyCall call(root, /*needed=*/0);
  const KeyRef& ref = call.ref;
  LONG status = call.status;
  if (status != ERROR_SUCCESS) return status;
  GrowableArray<Component> parts;
  status = SplitSubkey(subKey, /*creating=*/false, &parts);
  if (status != ERROR_SUCCESS) return status;
  ByteBuffer text;
  status = WithStore(/*exclusive=*/false, [&]() -> LONG {
    reg::Key* target;
    LONG found = FindBelow(ref, parts, &target);
    if (found != ERROR_SUCCESS) return found;
    UnitBuffer path;
    bool spelled = spelling == nullptr ? AppendKeyPath(target, &path)
                                       : path.Append(spelling, NameLength(spelling));
    return spelled && AppendHeader(&text) && AppendExport(target, path, &text)
               ? ERROR_SUCCESS
               : ERROR_NOT_ENOUGH_MEMORY;
  });
  if (status != ERROR_SUCCESS) return status;
  int fd = Files().open(filePath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (WriteAll(fd, text.Data(), text.Count()) != 0) error = errno;
    if (Files().close(fd) != 0 && error == 0) error = errno;
  }
  if (error == 0) return ERROR_SUCCESS;
  if (failure != nullptr) *failure = error;
  return StatusOfWriteError(error, ERROR_CANTWRITE);
}

LONG RegistryHoldShared() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  return TheStore().HoldShared();
}

void RegistryReleaseShared() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  TheStore().ReleaseShared();
}

LONG RegistryStoreFiles(char* store, char* log, char* lock, size_t capacity) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  const char* paths[3];
  LONG status = TheStore().Paths(&paths[0], &paths[1], &paths[2]);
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
  return WithStore(/*exclusive=*/true, [&]() -> LONG { return TheStore().Fold(); });
}

void RegistrySetFirstFlushFolds(bool folds) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  TheStore().SetFirstFlushFolds(folds);
}

LONG RegistryExitNow() {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  TheRegistry().handles.ReleaseAll();
  return TheStore().Exit();
}
