// Host stand-in: the work of each registry call on the tree, with the store
// synced and locked: a key found from a handle, then read, or changed
// through the store's log.

#include "platform/host/registry/KeyRequests.h"

#include "platform/host/registry/Names.h"
#include "platform/host/registry/PlatformRules.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"
#include "platform/host/registry/Registry.h"
#include "platform/host/registry/StoreResult.h"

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

// The key `parts` names below the handle's key: ERROR_KEY_DELETED when the
// handle's own key is gone, ERROR_FILE_NOT_FOUND when a level is missing.
LONG FindBelow(const KeyRef& ref, const Subkey& parts, reg::Key** key) {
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

// Keys to be created below a parent, built unlinked beforehand with the
// new handle's slot and path and the log record, so linking them in can't
// fail. Whatever is still held when it goes is freed.
struct NewKeys {
  NewKeys() = default;
  ~NewKeys() {
    if (chain != nullptr) FreeKey(chain);
    StorageFree(path);
  }
  NewKeys(const NewKeys&) = delete;
  NewKeys& operator=(const NewKeys&) = delete;

  reg::Key* chain = nullptr;    // the first new level, the others below it
  reg::Key* deepest = nullptr;  // the key the handle opens
  char16_t* path = nullptr;     // the handle's path below its root
  uint32_t pathLength = 0;
  uint32_t slot = 0;
  ByteBuffer record;
};

// Builds the levels parts[from..] for below `parent`, and room in each
// parent for its new child. ERROR_NOT_ENOUGH_MEMORY when memory is out.
LONG BuildKeys(reg::Key* parent, const Subkey& parts, uint32_t from, NewKeys* keys) {
  if (!parent->children.ReserveMore(1)) return ERROR_NOT_ENOUGH_MEMORY;
  for (uint32_t i = from; i < parts.Count(); ++i) {
    if (keys->deepest != nullptr && !keys->deepest->children.Reserve(1)) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    reg::Key* level = NewKey(parts[i].name, parts[i].length);
    if (level == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    if (keys->deepest == nullptr) {
      keys->chain = level;
    } else {
      keys->deepest->children.InsertReserved(0, level);  // reserved above
      level->parent = keys->deepest;
    }
    keys->deepest = level;
  }
  UnitBuffer fullPath;
  UnitBuffer relative;
  keys->chain->parent = parent;  // for the paths; linked into the parent when applied
  bool ok = AppendKeyPath(keys->deepest, &fullPath) && RelativePath(keys->deepest, &relative) &&
            CopyPath(relative, &keys->path) && TheRegistry().handles.Reserve(&keys->slot) &&
            AppendCreateRecord(fullPath, &keys->record);
  keys->chain->parent = nullptr;
  keys->pathLength = relative.Count();
  return ok ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace

// Splits `subKey` at backslashes. As Wine does (observed): a leading
// backslash is ERROR_BAD_PATHNAME, empty components (a doubled or trailing
// backslash) are skipped, and a name longer than kMaxKeyNameLength is
// ERROR_INVALID_PARAMETER. For a key to be created, a line break in a name
// is ERROR_INVALID_PARAMETER too: the .reg format can't carry it in a key
// line (Wine's export writes it raw and breaks the file).
LONG SplitSubkey(const char16_t* subKey, bool creating, Subkey* parts) {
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

// The key `parts` names below the handle's key, opened.
LONG OpenBelow(const KeyRef& ref, const Subkey& parts, REGSAM desired, PHKEY result) {
  reg::Key* found;
  LONG walked = FindBelow(ref, parts, &found);
  if (walked != ERROR_SUCCESS) return walked;
  return NewHandle(ref.root, found, MapAccess(desired), result);
}

// Sets a value of the handle's key (nothing when it holds that already).
LONG SetValue(const KeyRef& ref, LPCWSTR valueName, uint32_t nameLength, DWORD type,
              const BYTE* data, DWORD dataSize) {
  reg::Key* target;
  LONG found = FindWithValues(ref, &target);
  if (found != ERROR_SUCCESS) return found;
  uint32_t index;
  if (FindValue(target, valueName, nameLength, &index) &&
      SameData(target->values[index], type, data, dataSize) && TheStore().TreeCurrent()) {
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
  LONG applied = StatusOf(TheStore().ApplyChange(record, [&]() { CommitValue(target, prepared); }));
  if (applied != ERROR_SUCCESS) FreeValue(&prepared);
  return applied;
}

// A value of the handle's key: its type, its size and (room given) its data.
LONG QueryValue(const KeyRef& ref, LPCWSTR valueName, uint32_t nameLength, LPDWORD type,
                LPBYTE data, LPDWORD dataSize) {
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
}

// The name of the handle's key's subkey at `index`.
LONG EnumKey(const KeyRef& ref, DWORD index, LPWSTR name, LPDWORD nameLength, LPWSTR keyClass,
             LPDWORD classLength, PFILETIME lastWriteTime) {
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
}

// The handle's key's value at `index`: its name, type, size and data.
LONG EnumValue(const KeyRef& ref, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
               LPDWORD type, LPBYTE data, LPDWORD dataSize) {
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
}

// Deletes a value of the handle's key.
LONG DeleteValue(const KeyRef& ref, LPCWSTR valueName, uint32_t nameLength) {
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
  return StatusOf(TheStore().ApplyChange(record, [&]() {
    (void)RemoveValue(target, valueName, nameLength);  // found above
  }));
}

// Deletes the key `parts` names below the handle's key.
LONG DeleteKey(const KeyRef& ref, const Subkey& parts) {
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
  return StatusOf(TheStore().ApplyChange(record, [&]() {
    reg::Key* parent = target->parent;
    uint32_t index;
    (void)FindChild(parent, target->name, target->nameLength, &index);  // it is there
    parent->children.Remove(index);
    target->parent = nullptr;
    FreeKey(target);
  }));
}

// The export file's text of the key `parts` names below the handle's key,
// its path spelled as `spelling` (null: as the tree spells it).
LONG ExportText(const KeyRef& ref, const Subkey& parts, LPCWSTR spelling, ByteBuffer* text) {
  reg::Key* target;
  LONG found = FindBelow(ref, parts, &target);
  if (found != ERROR_SUCCESS) return found;
  UnitBuffer path;
  bool spelled = spelling == nullptr ? AppendKeyPath(target, &path)
                                     : path.Append(spelling, NameLength(spelling));
  return spelled && AppendHeader(text) && AppendExport(target, path, text)
             ? ERROR_SUCCESS
             : ERROR_NOT_ENOUGH_MEMORY;
}

// Opens the key `parts` names below the handle's key, creating the levels
// that are missing.
LONG CreateBelow(const KeyRef& ref, const Subkey& parts, REGSAM desired, PHKEY result,
                 LPDWORD disposition) {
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
  NewKeys keys;
  LONG built = BuildKeys(parent, parts, existing, &keys);
  if (built != ERROR_SUCCESS) return built;
  return StatusOf(TheStore().ApplyChange(keys.record, [&]() {
    keys.chain->parent = parent;
    parent->children.InsertReserved(insertAt, keys.chain);
    *result = TheRegistry().handles.Install(keys.slot, ref.root, keys.path, keys.pathLength,
                                            MapAccess(desired));
    if (disposition != nullptr) *disposition = REG_CREATED_NEW_KEY;
    keys.chain = nullptr;  // the tree's from here
    keys.path = nullptr;   // the handle's
  }));
}
