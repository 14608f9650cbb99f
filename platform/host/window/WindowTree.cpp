// Host stand-in: the window tree: which windows exist and how they are
// related (parents of children, owners of the other windows).

#include "platform/host/window/WindowManager.h"

bool wm::IsSelfOrDescendantLocked(HWND ancestor, HWND window) {
  while (window != nullptr) {
    if (window == ancestor) return true;
    Window* record = FindWindowLocked(window);
    if (record == nullptr || (record->style & WS_CHILD) == 0) return false;
    window = record->parent;
  }
  return false;
}

extern "C" BOOL WINAPI IsWindow(HWND window) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  return window != nullptr && wm::FindWindowLocked(window) != nullptr ? TRUE : FALSE;
}

extern "C" HWND WINAPI GetParent(HWND window) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* record = wm::FindWindowLocked(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A child's parent, a pop-up's owner, nothing for other windows.
  if ((record->style & WS_CHILD) != 0) return record->parent;
  if ((record->style & WS_POPUP) != 0) return record->owner;
  return nullptr;
}

extern "C" BOOL WINAPI IsChild(HWND parent, HWND window) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* record = wm::FindWindowLocked(window);
  if (record == nullptr || parent == nullptr || parent == window) return FALSE;
  return wm::IsSelfOrDescendantLocked(parent, window) ? TRUE : FALSE;
}
