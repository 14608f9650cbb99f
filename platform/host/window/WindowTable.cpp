// Host stand-in: the table of live windows and the handle values it gives out.
//
// A handle carries a slot number in its low word and the slot's generation
// in its high word, as the platform's do: a freed slot is taken again first,
// with the next generation, so a dead window's exact handle value returns
// only after the slot's 65534 generations have gone round (observed under
// Wine: the same value came back after 65533 further creations). Looking a
// handle up is one index and one generation compare.

#include <new>

#include "platform/TestHeap.h"
#include "platform/host/window/WindowManager.h"
#include "platform/host/window/WindowTesting.h"

std::atomic<wm::Slot*> wm::g_slotPages[wm::kSlotPages];

namespace {

constexpr size_t kMaxSlots = (0xFFFF - wm::kFirstSlotCode) / 2;
constexpr WORD kFirstGeneration = 1;
constexpr WORD kLastGeneration = 0xFFFE;

size_t g_slotCount = 0;  // slots in the pages made so far (lock held)
HWND g_forcedHandle = nullptr;  // the next window's handle, when a test asks

HWND HandleOf(size_t index, WORD generation) {
  uintptr_t value = (static_cast<uintptr_t>(generation) << 16) | (wm::kFirstSlotCode + index * 2);
  return reinterpret_cast<HWND>(value);
}

wm::Slot& SlotAt(size_t index) {
  return wm::g_slotPages[index / wm::kSlotsPerPage].load(std::memory_order_relaxed)
      [index % wm::kSlotsPerPage];
}

bool Decode(HWND handle, size_t* index, WORD* generation) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value > 0xFFFFFFFFu) return false;
  uintptr_t low = value & 0xFFFF;
  if (low < wm::kFirstSlotCode || (low & 1) != 0) return false;
  *index = (low - wm::kFirstSlotCode) / 2;
  *generation = static_cast<WORD>(value >> 16);
  return *index < g_slotCount;
}

WORD GenerationOf(HWND handle) {
  return static_cast<WORD>(reinterpret_cast<uintptr_t>(handle) >> 16);
}

WORD NextGeneration(WORD generation) {
  return generation >= kLastGeneration ? kFirstGeneration : static_cast<WORD>(generation + 1);
}

// Adds one page of free slots; its address is published for unlocked
// readers only once its slots are set.
bool Grow() {
  if (g_slotCount >= kMaxSlots) return false;
  void* memory = TestHeapAllocate(wm::kSlotsPerPage * sizeof(wm::Slot));
  if (memory == nullptr) return false;
  wm::Slot* page = static_cast<wm::Slot*>(memory);
  for (size_t i = 0; i < wm::kSlotsPerPage; ++i) {
    wm::Slot* slot = new (&page[i]) wm::Slot;
    slot->handle.store(HandleOf(g_slotCount + i, kFirstGeneration), std::memory_order_relaxed);
    slot->owner.store(nullptr, std::memory_order_relaxed);
    slot->window.store(nullptr, std::memory_order_relaxed);
    slot->proc.store(nullptr, std::memory_order_relaxed);
  }
  wm::g_slotPages[g_slotCount / wm::kSlotsPerPage].store(page, std::memory_order_release);
  g_slotCount += wm::kSlotsPerPage;
  if (g_slotCount > kMaxSlots) g_slotCount = kMaxSlots;
  return true;
}

bool IsFree(size_t index) { return SlotAt(index).window.load(std::memory_order_relaxed) == nullptr; }

}  // namespace

HWND wm::InsertWindowLocked(Window* window) {
  size_t index = 0;
  WORD generation = 0;
  if (g_forcedHandle != nullptr && Decode(g_forcedHandle, &index, &generation) && IsFree(index) &&
      generation >= kFirstGeneration && generation <= kLastGeneration) {
    SlotAt(index).handle.store(g_forcedHandle, std::memory_order_relaxed);
    g_forcedHandle = nullptr;
  } else {
    index = 0;
    while (index < g_slotCount && !IsFree(index)) ++index;
    if (index == g_slotCount && !Grow()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  Slot& slot = SlotAt(index);
  window->handle = slot.handle.load(std::memory_order_relaxed);
  slot.window.store(window, std::memory_order_relaxed);
  slot.proc.store(window->proc, std::memory_order_relaxed);
  slot.owner.store(window->queue, std::memory_order_relaxed);
  return window->handle;
}

void wm::RemoveWindowLocked(HWND handle) {
  size_t index = 0;
  WORD generation = 0;
  if (!Decode(handle, &index, &generation)) return;
  Slot& slot = SlotAt(index);
  if (IsFree(index) || slot.handle.load(std::memory_order_relaxed) != handle) return;
  slot.owner.store(nullptr, std::memory_order_relaxed);
  slot.window.store(nullptr, std::memory_order_relaxed);
  slot.proc.store(nullptr, std::memory_order_relaxed);
  slot.handle.store(HandleOf(index, NextGeneration(GenerationOf(handle))), std::memory_order_relaxed);
}

wm::Window* wm::FindWindowLocked(HWND handle) {
  size_t index = 0;
  WORD generation = 0;
  if (!Decode(handle, &index, &generation)) return nullptr;
  Slot& slot = SlotAt(index);
  if (slot.handle.load(std::memory_order_relaxed) != handle) return nullptr;
  return slot.window.load(std::memory_order_relaxed);
}

void wm::SetProcedureLocked(Window* window, WNDPROC proc) {
  window->proc = proc;
  size_t index = 0;
  WORD generation = 0;
  if (Decode(window->handle, &index, &generation)) {
    SlotAt(index).proc.store(proc, std::memory_order_relaxed);
  }
}

size_t wm::WindowSlotCountLocked() { return g_slotCount; }
wm::Window* wm::WindowInSlotLocked(size_t index) {
  return SlotAt(index).window.load(std::memory_order_relaxed);
}

bool HostReuseWindowHandle(HWND deadWindow) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  size_t index = 0;
  WORD generation = 0;
  if (!Decode(deadWindow, &index, &generation) || !IsFree(index) ||
      generation < kFirstGeneration || generation > kLastGeneration) {
    return false;
  }
  g_forcedHandle = deadWindow;
  return true;
}
