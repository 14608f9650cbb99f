// Host stand-in: the destruction of windows with the platform's message
// sequences.
//
// On the desktop (observed under Wine and followed here): owned windows go
// first; WM_PARENTNOTIFY(WM_DESTROY) to the parent of a child, WM_DESTROY to
// the window and then its descendants (parents first), WM_NCDESTROY to the
// descendants and then the window (children first), and what is queued for
// them is dropped. Windows CE sends WM_DESTROY alone, and its DestroyWindow
// does not flush the thread's queue.

#include "platform/host/window/WindowManager.h"

namespace {

// The first live child of `parent` (creation order) for which `pick` holds.
template <typename Pick>
HWND FirstChild(HWND parent, Pick pick) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  HWND found = nullptr;
  wm::ForEachWindowLocked([&](wm::Window* window) {
    if ((window->style & WS_CHILD) != 0 && window->parent == parent && pick(window)) {
      found = window->handle;
      return false;
    }
    return true;
  });
  return found;
}

// The first window of `queue`'s thread that `owner` owns and that is not
// being destroyed yet.
HWND FirstOwned(HWND owner, const wm::MessageQueue* queue) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  HWND found = nullptr;
  wm::ForEachWindowLocked([&](wm::Window* window) {
    if (window->owner == owner && window->queue == queue && !window->destroying) {
      found = window->handle;
      return false;
    }
    return true;
  });
  return found;
}

void SendDestroyTree(HWND window) {
  {
    std::lock_guard<std::mutex> guard(wm::Lock());
    wm::Window* record = wm::FindWindowLocked(window);
    if (record == nullptr) return;
    record->destroying = true;
  }
  (void)SendMessageW(window, WM_DESTROY, 0, 0);
  while (HWND child = FirstChild(window, [](wm::Window* w) { return !w->destroying; })) {
    SendDestroyTree(child);
  }
}

// Frees the descendants and then the window, on the desktop each after its
// WM_NCDESTROY.
void ReleaseTree(HWND window) {
  while (HWND child = FirstChild(window, [](wm::Window*) { return true; })) ReleaseTree(child);
  if (!wm::OnCe()) (void)SendMessageW(window, WM_NCDESTROY, 0, 0);
  wm::ReleaseWindow(window);
}

}  // namespace

void wm::ReleaseWindow(HWND handle) {
  std::lock_guard<std::mutex> guard(Lock());
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return;
  if (!OnCe()) DropMessagesForLocked(window->queue, handle);
  FreeWindowLocked(window);
}

extern "C" BOOL WINAPI DestroyWindow(HWND window) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  HWND notifyParent = nullptr;
  LONG_PTR id = 0;
  {
    std::lock_guard<std::mutex> guard(wm::Lock());
    wm::Window* record = wm::FindWindowLocked(window);
    if (record == nullptr || record->queue != queue) {
      // Observed under Wine: a dead handle is refused like another thread's
      // window, with ERROR_ACCESS_DENIED.
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Destroying a window again from its own WM_DESTROY does nothing more.
    if (record->destroying) return TRUE;
    if (!wm::OnCe() && (record->style & WS_CHILD) != 0 &&
        (record->exStyle & WS_EX_NOPARENTNOTIFY) == 0) {
      wm::Window* parent = wm::FindWindowLocked(record->parent);
      if (parent != nullptr && !parent->destroying) notifyParent = record->parent;
    }
    id = record->id;
  }
  if (notifyParent != nullptr) {
    (void)SendMessageW(notifyParent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, LOWORD(id)),
                       reinterpret_cast<LPARAM>(window));
  }
  while (HWND owned = FirstOwned(window, queue)) (void)DestroyWindow(owned);
  SendDestroyTree(window);
  ReleaseTree(window);
  return TRUE;
}
