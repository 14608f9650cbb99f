// Host stand-in: the table of live windows, the handle values it gives out,
// and the windows' records.
//
// A handle carries a slot number in its low word and the slot's generation
// in its high word, as the platform's do: a freed slot is taken again first,
// with the next generation, so a dead window's exact handle value returns
// only after the slot's 65534 generations have gone round (observed under
// Wine: the same value came back after 65533 further creations). Looking a
// handle up is one index and one compare.

#include <string.h>

#include "platform/host/StorageHeap.h"
#include "platform/host/window/WindowManager.h"

namespace {

// A free slot keeps the handle it gives out next.
struct Slot {
  HWND handle;
  wm::Window* window;  // null while free
};

constexpr uintptr_t kFirstSlotCode = 0x20;  // low words below this are never handles
constexpr size_t kMaxSlots = (0xFFFF - kFirstSlotCode) / 2;
constexpr size_t kFirstCapacity = 64;
constexpr WORD kFirstGeneration = 1;
constexpr WORD kLastGeneration = 0xFFFE;

Slot* g_slots = nullptr;
size_t g_slotCount = 0;
HWND g_forcedHandle = nullptr;  // the next window's handle, when a test asks

HWND HandleOf(size_t index, WORD generation) {
  uintptr_t value = (static_cast<uintptr_t>(generation) << 16) | (kFirstSlotCode + index * 2);
  return reinterpret_cast<HWND>(value);
}

WORD GenerationOf(HWND handle) {
  return static_cast<WORD>(reinterpret_cast<uintptr_t>(handle) >> 16);
}

// The slot a handle value names, if it names one at all.
bool Decode(HWND handle, size_t* index) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value > 0xFFFFFFFFu) return false;
  uintptr_t low = value & 0xFFFF;
  if (low < kFirstSlotCode || (low & 1) != 0) return false;
  *index = (low - kFirstSlotCode) / 2;
  WORD generation = GenerationOf(handle);
  return *index < g_slotCount && generation >= kFirstGeneration && generation <= kLastGeneration;
}

WORD NextGeneration(WORD generation) {
  return generation >= kLastGeneration ? kFirstGeneration : static_cast<WORD>(generation + 1);
}

// Doubles the table; the new slots are free and start at the first generation.
bool Grow() {
  if (g_slotCount >= kMaxSlots) return false;
  size_t capacity = g_slotCount == 0 ? kFirstCapacity : g_slotCount * 2;
  if (capacity > kMaxSlots) capacity = kMaxSlots;
  Slot* slots = static_cast<Slot*>(StorageAllocate(capacity * sizeof(Slot)));
  if (slots == nullptr) return false;
  if (g_slotCount > 0) memcpy(slots, g_slots, g_slotCount * sizeof(Slot));
  for (size_t i = g_slotCount; i < capacity; ++i) {
    slots[i].handle = HandleOf(i, kFirstGeneration);
    slots[i].window = nullptr;
  }
  StorageFree(g_slots);
  g_slots = slots;
  g_slotCount = capacity;
  return true;
}

}  // namespace

HWND wm::InsertWindowLocked(Window* window) {
  size_t index = 0;
  if (g_forcedHandle != nullptr && Decode(g_forcedHandle, &index) &&
      g_slots[index].window == nullptr) {
    g_slots[index].handle = g_forcedHandle;
  } else {
    index = 0;
    while (index < g_slotCount && g_slots[index].window != nullptr) ++index;
    if (index == g_slotCount && !Grow()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  g_forcedHandle = nullptr;
  g_slots[index].window = window;
  window->handle = g_slots[index].handle;
  return window->handle;
}

wm::Window* wm::FindWindowLocked(HWND handle) {
  size_t index = 0;
  if (!Decode(handle, &index) || g_slots[index].handle != handle) return nullptr;
  return g_slots[index].window;
}

void wm::FreeWindowLocked(Window* window) {
  size_t index = 0;
  if (Decode(window->handle, &index) && g_slots[index].window == window) {
    g_slots[index].window = nullptr;
    g_slots[index].handle = HandleOf(index, NextGeneration(GenerationOf(window->handle)));
  }
  if (window->windowClass != nullptr) --window->windowClass->windows;
  StorageFree(window->extra);
  delete window;
}

size_t wm::WindowSlotCountLocked() {
  return g_slotCount;
}

wm::Window* wm::WindowInSlotLocked(size_t index) {
  return g_slots[index].window;
}

bool wm::ReuseHandle(HWND deadWindow) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  size_t index = 0;
  if (!Decode(deadWindow, &index) || g_slots[index].window != nullptr) return false;
  g_forcedHandle = deadWindow;
  return true;
}
