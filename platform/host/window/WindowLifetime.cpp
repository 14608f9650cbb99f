// Host stand-in: creation and destruction of windows with the platform's
// message sequences, the window tree, and sent messages.
//
// Sequences observed under Wine and followed here:
//   top-level and message-only: WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE,
//     WM_CREATE (no WM_SIZE or WM_MOVE for a hidden window);
//   child: WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, then
//     WM_PARENTNOTIFY(WM_CREATE) to the parent, then WM_SHOWWINDOW if visible;
//   refused at WM_NCCREATE (FALSE) or WM_CREATE (-1): WM_NCDESTROY only;
//   DestroyWindow: WM_PARENTNOTIFY(WM_DESTROY) to the parent of a child,
//     WM_DESTROY to the window and then its descendants (parents first),
//     WM_NCDESTROY to the descendants and then the window (children first).

#include <string.h>

#include <new>

#include "platform/TestHeap.h"
#include "platform/host/window/WindowManager.h"

namespace {

long g_creationCounter = 0;

bool IsChildStyle(DWORD style) { return (style & WS_CHILD) != 0; }

int Coordinate(int value) { return value == CW_USEDEFAULT ? 0 : value; }

bool StillAlive(HWND window) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  return wm::FindWindowLocked(window) != nullptr;
}

// The first live child of `parent` (creation order) for which `pick` holds.
template <typename Pick>
HWND FirstChildLocked(HWND parent, Pick pick) {
  HWND found = nullptr;
  wm::ForEachWindowLocked([&](wm::Window* window) {
    if (IsChildStyle(window->style) && window->parent == parent && pick(window)) {
      found = window->handle;
      return false;
    }
    return true;
  });
  return found;
}

// Frees the window's slot and record, and drops what is still queued for
// it. Another thread's window goes to that thread to be freed.
void Release(HWND handle) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* window = wm::FindWindowLocked(handle);
  if (window == nullptr) return;
  if (window->queue != queue) {
    wm::ReleaseForeignWindowLocked(window);
    return;
  }
  wm::TakeIncomingLocked(queue);
  wm::DropMessagesForLocked(queue, handle);
  wm::RemoveWindowLocked(handle);
  wm::FreeWindowRecord(window);
}

void SendDestroyTree(HWND window) {
  {
    std::lock_guard<std::mutex> guard(wm::Lock());
    wm::Window* record = wm::FindWindowLocked(window);
    if (record == nullptr) return;
    record->destroying = true;
  }
  (void)SendMessageW(window, WM_DESTROY, 0, 0);
  for (;;) {
    HWND child;
    {
      std::lock_guard<std::mutex> guard(wm::Lock());
      child = FirstChildLocked(window, [](wm::Window* w) { return !w->destroying; });
    }
    if (child == nullptr) break;
    SendDestroyTree(child);
  }
}

void SendNcDestroyTree(HWND window) {
  for (;;) {
    HWND child;
    {
      std::lock_guard<std::mutex> guard(wm::Lock());
      child = FirstChildLocked(window, [](wm::Window*) { return true; });
    }
    if (child == nullptr) break;
    SendNcDestroyTree(child);
  }
  (void)SendMessageW(window, WM_NCDESTROY, 0, 0);
  Release(window);
}

// Ends a creation that the procedure refused.
HWND Refuse(HWND window) {
  (void)SendMessageW(window, WM_NCDESTROY, 0, 0);
  Release(window);
  return nullptr;
}

}  // namespace

void wm::FreeWindowRecord(Window* window) {
  if (window->windowClass != nullptr) --window->windowClass->windows;
  TestHeapFree(window->extra);
  delete window;
}

void wm::ReleaseForeignWindowLocked(Window* window) {
  RemoveWindowLocked(window->handle);
  // The class no longer counts it, so it may be unregistered at once.
  if (window->windowClass != nullptr) --window->windowClass->windows;
  window->windowClass = nullptr;
  MessageQueue* owner = window->queue;
  window->nextReleased = owner->released;
  owner->released = window;
  owner->incomingPending.store(true, std::memory_order_release);
}

bool wm::IsSelfOrDescendantLocked(HWND ancestor, HWND window) {
  while (window != nullptr) {
    if (window == ancestor) return true;
    Window* record = FindWindowLocked(window);
    if (record == nullptr || !IsChildStyle(record->style)) return false;
    window = record->parent;
  }
  return false;
}

namespace {

WM_NOINLINE LRESULT CallSlowly(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> guard(wm::Lock());
    wm::Window* record = wm::FindWindowLocked(window);
    if (record == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (record->queue != queue) {
      // FIXME: sending to a window of another thread, which the platform
      // delivers while the sender waits, is not emulated.
      SetLastError(ERROR_NOT_SUPPORTED);
      return 0;
    }
    proc = record->proc;
  }
  if (proc == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return proc(window, message, wParam, lParam);
}

}  // namespace

LRESULT wm::CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (MessageQueue* own = CurrentQueueIfAny()) {
    if (Slot* slot = FindOwnSlot(window, own)) {
      WNDPROC proc = slot->proc.load(std::memory_order_relaxed);
      if (proc != nullptr) return proc(window, message, wParam, lParam);
    }
  }
  return CallSlowly(window, message, wParam, lParam);
}

extern "C" HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName,
                                       DWORD style, int x, int y, int width, int height,
                                       HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  bool child = IsChildStyle(style);
  bool messageOnly = parent == HWND_MESSAGE;
  HWND handle;
  {
    std::lock_guard<std::mutex> guard(wm::Lock());
    wm::WindowClass* windowClass = wm::FindClassLocked(className, instance);
    if (windowClass == nullptr) {
      // Observed under Wine: ERROR_CLASS_DOES_NOT_EXIST, also for a class
      // registered for another instance.
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
    if (child && parent == nullptr) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    if (parent != nullptr && !messageOnly && wm::FindWindowLocked(parent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }

    // Everything the window needs is taken before the first message, so a
    // refusal leaves nothing behind.
    wm::Window* window = new (std::nothrow) wm::Window();
    int extraBytes = windowClass->wndExtra;
    size_t extraAllocation = wm::ExtraAllocationBytes(extraBytes);
    BYTE* extra = extraAllocation > 0 ? static_cast<BYTE*>(TestHeapAllocate(extraAllocation)) : nullptr;
    if (window == nullptr || (extraAllocation > 0 && extra == nullptr)) {
      delete window;
      TestHeapFree(extra);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (extra != nullptr) memset(extra, 0, extraAllocation);
    window->windowClass = windowClass;
    window->queue = queue;
    window->proc = windowClass->proc;
    // An overlapped window always has a caption and clips its siblings
    // (observed under Wine: style 0 reads back as 0x04C00000).
    window->style = child || (style & WS_POPUP) != 0 ? style : style | WS_CLIPSIBLINGS | WS_CAPTION;
    window->exStyle = exStyle;
    window->parent = child && !messageOnly ? parent : nullptr;
    window->owner = !child && !messageOnly ? parent : nullptr;
    window->id = child ? reinterpret_cast<LONG_PTR>(menu) : 0;
    window->userData = 0;
    window->instance = instance;
    window->messageOnly = messageOnly;
    window->destroying = false;
    window->creationOrder = g_creationCounter++;
    window->extraBytes = extraBytes;
    window->extra = extra;
    window->nextReleased = nullptr;
    handle = wm::InsertWindowLocked(window);
    if (handle == nullptr) {
      TestHeapFree(extra);
      delete window;
      return nullptr;  // InsertWindowLocked set the error
    }
    ++windowClass->windows;
  }

  x = Coordinate(x);
  y = Coordinate(y);
  width = Coordinate(width);
  height = Coordinate(height);
  CREATESTRUCTW create;
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = messageOnly ? nullptr : parent;
  create.cy = height;
  create.cx = width;
  create.y = y;
  create.x = x;
  create.style = static_cast<LONG>(style);
  create.lpszName = windowName;
  create.lpszClass = className;
  create.dwExStyle = exStyle;
  LPARAM createParam = reinterpret_cast<LPARAM>(&create);

  if (!child) {
    MINMAXINFO limits;
    memset(&limits, 0, sizeof(limits));
    (void)SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    if (!StillAlive(handle)) return nullptr;
  }
  LRESULT accepted = SendMessageW(handle, WM_NCCREATE, 0, createParam);
  if (!StillAlive(handle)) return nullptr;
  if (accepted == FALSE) return Refuse(handle);
  RECT frame = {x, y, x + width, y + height};
  (void)SendMessageW(handle, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&frame));
  if (!StillAlive(handle)) return nullptr;
  if (SendMessageW(handle, WM_CREATE, 0, createParam) == -1) return Refuse(handle);
  if (!StillAlive(handle)) return nullptr;

  bool visible = (style & WS_VISIBLE) != 0;
  if (child || visible) {
    // FIXME: a visible top-level window gets no activation or
    // WM_WINDOWPOSCHANGING/CHANGED messages: the stand-in has no desktop.
    if (!child) (void)SendMessageW(handle, WM_SHOWWINDOW, TRUE, 0);
    (void)SendMessageW(handle, WM_SIZE, 0, MAKELPARAM(width, height));
    (void)SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(x, y));
    if (!StillAlive(handle)) return nullptr;
  }
  if (child) {
    if ((exStyle & WS_EX_NOPARENTNOTIFY) == 0) {
      (void)SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, LOWORD(menu)),
                         reinterpret_cast<LPARAM>(handle));
    }
    if (visible) (void)SendMessageW(handle, WM_SHOWWINDOW, TRUE, 0);
    if (!StillAlive(handle)) return nullptr;
  }
  return handle;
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
    if (IsChildStyle(record->style) && (record->exStyle & WS_EX_NOPARENTNOTIFY) == 0) {
      wm::Window* parent = wm::FindWindowLocked(record->parent);
      if (parent != nullptr && !parent->destroying) notifyParent = record->parent;
    }
    id = record->id;
  }
  if (notifyParent != nullptr) {
    (void)SendMessageW(notifyParent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, LOWORD(id)),
                       reinterpret_cast<LPARAM>(window));
  }
  // Owned windows go first.
  for (;;) {
    HWND owned = nullptr;
    {
      std::lock_guard<std::mutex> guard(wm::Lock());
      wm::ForEachWindowLocked([&](wm::Window* w) {
        if (w->owner == window && !w->destroying) {
          owned = w->handle;
          return false;
        }
        return true;
      });
    }
    if (owned == nullptr) break;
    (void)DestroyWindow(owned);
  }
  SendDestroyTree(window);
  SendNcDestroyTree(window);
  return TRUE;
}

extern "C" BOOL WINAPI IsWindow(HWND window) {
  if (window == nullptr) return FALSE;
  return StillAlive(window) ? TRUE : FALSE;
}

extern "C" HWND WINAPI GetParent(HWND window) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* record = wm::FindWindowLocked(window);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A child's parent, a pop-up's owner, nothing for other windows.
  if (IsChildStyle(record->style)) return record->parent;
  if ((record->style & WS_POPUP) != 0) return record->owner;
  return nullptr;
}

extern "C" BOOL WINAPI IsChild(HWND parent, HWND window) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* record = wm::FindWindowLocked(window);
  if (record == nullptr || parent == nullptr || parent == window) return FALSE;
  return wm::IsSelfOrDescendantLocked(parent, window) ? TRUE : FALSE;
}

extern "C" LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM /*wParam*/,
                                         LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      // Accepts the window; without a creation record there is nothing to
      // accept (observed under Wine: 0 for lParam 0).
      return lParam != 0 ? TRUE : FALSE;
    case WM_CLOSE:
      (void)DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

extern "C" LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return wm::CallWindowProcedure(window, message, wParam, lParam);
}
