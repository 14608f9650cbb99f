// Host stand-in: the registry's key handles, issued from a table of slots.

#include "platform/host/registry/KeyHandles.h"

#include "platform/host/registry/Tree.h"

namespace {

// A handle's value is kHandleBase plus four times a number with the slot in its low 16 bits and
// the slot's generation above them.
constexpr uintptr_t kHandleBase = 0x1000;
// Slot indexes must fit the 16 bits ValueOf() gives them, or they would run into the generation.
constexpr uint32_t kMaxHandles = 0x10000;

}  // namespace

bool RootIndex(HKEY key, uint32_t* index) {
  const HKEY roots[kRootCount] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
                                  HKEY_USERS};
  for (uint32_t i = 0; i < kRootCount; ++i) {
    if (key == roots[i]) {
      *index = i;
      return true;
    }
  }
  return false;
}

// Slot 2 at generation 1 gives 0x1000 + 0x10002 * 4 = 0x41008, which Find() takes apart again.
HKEY KeyHandles::ValueOf(uint32_t slot) const {
  uintptr_t value =
      kHandleBase + ((static_cast<uintptr_t>(slots[slot].generation) << 16) | slot) * 4;
  return reinterpret_cast<HKEY>(value);
}

bool KeyHandles::Find(HKEY key, uint32_t* slot) const {
  uintptr_t value = reinterpret_cast<uintptr_t>(key);
  if (value < kHandleBase || (value - kHandleBase) % 4 != 0) return false;
  uintptr_t number = (value - kHandleBase) / 4;
  uintptr_t index = number & 0xFFFF;
  uintptr_t generation = number >> 16;
  if (generation > 0xFF || index >= slots.Count()) return false;
  const Slot& entry = slots[static_cast<uint32_t>(index)];
  // Release() moves the generation on, so a closed handle's value is refused even when its slot is
  // in use again, until 256 releases bring the same generation back.
  if (!entry.inUse || entry.generation != generation) return false;
  *slot = static_cast<uint32_t>(index);
  return true;
}

LONG KeyHandles::Resolve(HKEY key, KeyRef* ref) const {
  uint32_t index;
  if (RootIndex(key, &index)) {
    *ref = KeyRef{index, nullptr, 0, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  if (!Find(key, &index)) return ERROR_INVALID_HANDLE;
  // The path stays the slot's own: `ref` must not be used after Release() frees it.
  const Slot& slot = slots[index];
  *ref = KeyRef{slot.root, slot.path, slot.pathLength, slot.access};
  return ERROR_SUCCESS;
}

// The slot is not marked as taken: a caller that fails before Install() has nothing to undo, but a
// second Reserve() before it yields the same slot.
bool KeyHandles::Reserve(uint32_t* slot) {
  for (uint32_t i = 0; i < slots.Count(); ++i) {
    if (!slots[i].inUse) {
      *slot = i;
      return true;
    }
  }
  if (slots.Count() >= kMaxHandles) return false;
  if (!slots.Append(Slot{false, 0, 0, nullptr, 0, 0})) return false;
  *slot = slots.Count() - 1;
  return true;
}

// Takes over `path`, which Release() frees, and can't fail.
HKEY KeyHandles::Install(uint32_t slot, uint32_t root, char16_t* path, uint32_t pathLength,
                         REGSAM access) {
  Slot& entry = slots[slot];
  entry.inUse = true;
  entry.root = root;
  entry.path = path;
  entry.pathLength = pathLength;
  entry.access = access;
  ++open;
  return ValueOf(slot);
}

void KeyHandles::Release(uint32_t slot) {
  Slot& entry = slots[slot];
  StorageFree(entry.path);
  entry.path = nullptr;
  entry.pathLength = 0;
  entry.inUse = false;
  entry.generation = static_cast<uint8_t>(entry.generation + 1);
  --open;
}

void KeyHandles::ReleaseAll() {
  for (uint32_t i = 0; i < slots.Count(); ++i) {
    if (slots[i].inUse) Release(i);
  }
}
