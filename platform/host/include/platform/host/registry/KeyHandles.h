// Host stand-in: the registry's key handles. A handle names its key by
// path (root and the names below it, in the case they were created with),
// so it survives reloads of the tree; a path that no longer resolves is a
// deleted key.
#pragma once

#include "platform/Win32.h"
#include "platform/host/registry/GrowableArray.h"

#include <stdint.h>

// An open key as a call sees it: a root, or a handle's slot.
struct KeyRef {
  uint32_t root;
  const char16_t* path;
  uint32_t pathLength;
  REGSAM access;
};

// The index of a predefined root (HKEY_CLASSES_ROOT to HKEY_USERS).
bool RootIndex(HKEY key, uint32_t* index);

class KeyHandles {
 public:
  KeyHandles() = default;
  ~KeyHandles() { ReleaseAll(); }
  KeyHandles(const KeyHandles&) = delete;
  KeyHandles& operator=(const KeyHandles&) = delete;

  // ERROR_INVALID_HANDLE for a handle that is 0, closed or never issued.
  LONG Resolve(HKEY key, KeyRef* ref) const;
  // The slot of a handle issued and open (no root has one).
  bool Find(HKEY key, uint32_t* slot) const;
  // Room for one more handle, so installing it after a change can't fail.
  bool Reserve(uint32_t* slot);
  // Issues the handle of a reserved slot; takes `path` (from
  // StorageAllocate, null when pathLength is 0).
  HKEY Install(uint32_t slot, uint32_t root, char16_t* path, uint32_t pathLength, REGSAM access);
  // Closes a handle: its value is refused from then on.
  void Release(uint32_t slot);
  // Every open handle becomes invalid (the tree they named is going).
  void ReleaseAll();
  // Handles open, predefined roots not counted.
  uint32_t Open() const { return open; }

 private:
  struct Slot {
    bool inUse;
    uint8_t generation;  // bumped at each close, so a stale handle is refused
    uint32_t root;
    char16_t* path;  // owned; null when pathLength is 0
    uint32_t pathLength;
    REGSAM access;
  };

  HKEY ValueOf(uint32_t slot) const;

  GrowableArray<Slot> slots;
  uint32_t open = 0;
};
