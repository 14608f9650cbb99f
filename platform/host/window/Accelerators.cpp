// Host stand-in: accelerator tables and their translation into WM_COMMAND.
//
// Observed under Wine and followed here: a match is sent (not posted) to the
// target window as WM_COMMAND with wParam MAKEWPARAM(cmd, 1) and lParam 0,
// and the result is 1; virtual-key entries match WM_KEYDOWN and
// WM_SYSKEYDOWN only, with Shift, Ctrl and Alt taken from the thread's
// keyboard state, so WM_SYSKEYDOWN alone does not stand for Alt; a null or
// destroyed table, or a null window, gives 0 and leaves the last error alone.

#include <string.h>

#include <new>

#include "platform/host/StorageHeap.h"
#include "platform/host/window/WindowManager.h"

namespace {

struct AcceleratorTable {
  AcceleratorTable* next;
  int count;
  ACCEL* entries;  // count entries, owned
};

AcceleratorTable* g_tables = nullptr;

constexpr BYTE kModifiers = FSHIFT | FCONTROL | FALT;

AcceleratorTable* FindTableLocked(HACCEL handle) {
  for (AcceleratorTable* table = g_tables; table != nullptr; table = table->next) {
    if (reinterpret_cast<HACCEL>(table) == handle) return table;
  }
  return nullptr;
}

BYTE CurrentModifiers() {
  BYTE modifiers = 0;
  if (wm::IsKeyDown(VK_SHIFT)) modifiers |= FSHIFT;
  if (wm::IsKeyDown(VK_CONTROL)) modifiers |= FCONTROL;
  if (wm::IsKeyDown(VK_MENU)) modifiers |= FALT;
  return modifiers;
}

bool EntryMatches(const ACCEL& entry, const MSG& msg, BYTE modifiers) {
  if ((entry.fVirt & FVIRTKEY) != 0) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    return entry.key == msg.wParam && (entry.fVirt & kModifiers) == modifiers;
  }
  // A character entry: the character itself, with Alt for the system form.
  if (msg.message != WM_CHAR && msg.message != WM_SYSCHAR) return false;
  if (entry.key != msg.wParam) return false;
  bool wantsAlt = (entry.fVirt & FALT) != 0;
  return wantsAlt == ((modifiers & FALT) != 0);
}

}  // namespace

void wm::DropAllAcceleratorTablesLocked() {
  while (g_tables != nullptr) {
    AcceleratorTable* table = g_tables;
    g_tables = table->next;
    StorageFree(table->entries);
    delete table;
  }
}

extern "C" HACCEL WINAPI CreateAcceleratorTableW(LPACCEL accelerators, int count) {
  // Observed under Wine: an empty table is refused with ERROR_INVALID_PARAMETER.
  if (accelerators == nullptr || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  AcceleratorTable* table = new (std::nothrow) AcceleratorTable();
  ACCEL* entries = static_cast<ACCEL*>(StorageAllocate(sizeof(ACCEL) * static_cast<size_t>(count)));
  if (table == nullptr || entries == nullptr) {
    delete table;
    StorageFree(entries);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  memcpy(entries, accelerators, sizeof(ACCEL) * static_cast<size_t>(count));
  table->count = count;
  table->entries = entries;
  std::lock_guard<std::mutex> guard(wm::Lock());
  table->next = g_tables;
  g_tables = table;
  return reinterpret_cast<HACCEL>(table);
}

extern "C" BOOL WINAPI DestroyAcceleratorTable(HACCEL handle) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  for (AcceleratorTable** link = &g_tables; *link != nullptr; link = &(*link)->next) {
    if (reinterpret_cast<HACCEL>(*link) == handle) {
      AcceleratorTable* table = *link;
      *link = table->next;
      StorageFree(table->entries);
      delete table;
      return TRUE;
    }
  }
  return FALSE;
}

extern "C" int WINAPI TranslateAcceleratorW(HWND window, HACCEL handle, LPMSG msg) {
  if (msg == nullptr || window == nullptr) return 0;
  BYTE modifiers = CurrentModifiers();
  WORD command = 0;
  bool matched = false;
  {
    std::lock_guard<std::mutex> guard(wm::Lock());
    AcceleratorTable* table = FindTableLocked(handle);
    if (table == nullptr || wm::FindWindowLocked(window) == nullptr) return 0;
    for (int i = 0; i < table->count && !matched; ++i) {
      if (EntryMatches(table->entries[i], *msg, modifiers)) {
        command = table->entries[i].cmd;
        matched = true;
      }
    }
  }
  if (!matched) return 0;
  (void)SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 1), 0);
  return 1;
}
