// Host stand-in: the table of live windows and the handle values it gives out.
//
// A handle carries a slot number in its low word and the slot's generation
// in its high word, as the platform's do: a freed slot is taken again first,
// with the next generation, so a dead window's exact handle value returns
// only after the slot's 65534 generations have gone round (observed under
// Wine: the same value came back after 65533 further creations).

#include <string.h>

#include "platform/TestHeap.h"
#include "platform/host/window/WindowManager.h"
#include "platform/host/window/WindowTesting.h"

namespace {

struct Slot {
  wm::Window* window;
  WORD generation;  // of the handle the slot gives out next or holds now
};

constexpr size_t kFirstSlotCode = 0x20;  // low words below this are never handles
constexpr size_t kMaxSlots = (0xFFFF - kFirstSlotCode) / 2;
constexpr WORD kFirstGeneration = 1;
constexpr WORD kLastGeneration = 0xFFFE;

Slot* g_slots = nullptr;
size_t g_slotCount = 0;
HWND g_forcedHandle = nullptr;  // the next window's handle, when a test asks

HWND HandleOf(size_t index, WORD generation) {
  uintptr_t value = (static_cast<uintptr_t>(generation) << 16) | (kFirstSlotCode + index * 2);
  return reinterpret_cast<HWND>(value);
}

bool Decode(HWND handle, size_t* index, WORD* generation) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value > 0xFFFFFFFFu) return false;
  uintptr_t low = value & 0xFFFF;
  if (low < kFirstSlotCode || (low & 1) != 0) return false;
  *index = (low - kFirstSlotCode) / 2;
  *generation = static_cast<WORD>(value >> 16);
  return *index < g_slotCount;
}

WORD NextGeneration(WORD generation) {
  return generation >= kLastGeneration ? kFirstGeneration : static_cast<WORD>(generation + 1);
}

bool Grow() {
  if (g_slotCount >= kMaxSlots) return false;
  size_t count = g_slotCount == 0 ? 16 : g_slotCount * 2;
  if (count > kMaxSlots) count = kMaxSlots;
  Slot* slots = static_cast<Slot*>(TestHeapAllocate(count * sizeof(Slot)));
  if (slots == nullptr) return false;
  if (g_slotCount > 0) memcpy(slots, g_slots, g_slotCount * sizeof(Slot));
  for (size_t i = g_slotCount; i < count; ++i) {
    slots[i].window = nullptr;
    slots[i].generation = kFirstGeneration;
  }
  TestHeapFree(g_slots);
  g_slots = slots;
  g_slotCount = count;
  return true;
}

}  // namespace

HWND wm::InsertWindowLocked(Window* window) {
  size_t index = 0;
  WORD generation = 0;
  if (g_forcedHandle != nullptr && Decode(g_forcedHandle, &index, &generation) &&
      g_slots[index].window == nullptr && generation >= kFirstGeneration &&
      generation <= kLastGeneration) {
    g_forcedHandle = nullptr;
    g_slots[index].generation = generation;
  } else {
    index = 0;
    while (index < g_slotCount && g_slots[index].window != nullptr) ++index;
    if (index == g_slotCount && !Grow()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  g_slots[index].window = window;
  window->handle = HandleOf(index, g_slots[index].generation);
  return window->handle;
}

void wm::RemoveWindowLocked(HWND handle) {
  size_t index = 0;
  WORD generation = 0;
  if (!Decode(handle, &index, &generation) || g_slots[index].generation != generation) return;
  g_slots[index].window = nullptr;
  g_slots[index].generation = NextGeneration(generation);
}

wm::Window* wm::FindWindowLocked(HWND handle) {
  size_t index = 0;
  WORD generation = 0;
  if (!Decode(handle, &index, &generation)) return nullptr;
  if (g_slots[index].generation != generation) return nullptr;
  return g_slots[index].window;
}

size_t wm::WindowSlotCountLocked() { return g_slotCount; }
wm::Window* wm::WindowInSlotLocked(size_t index) { return g_slots[index].window; }

bool HostReuseWindowHandle(HWND deadWindow) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  size_t index = 0;
  WORD generation = 0;
  if (!Decode(deadWindow, &index, &generation) || g_slots[index].window != nullptr ||
      generation < kFirstGeneration || generation > kLastGeneration) {
    return false;
  }
  g_forcedHandle = deadWindow;
  return true;
}
