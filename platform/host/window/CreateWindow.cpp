// Host stand-in: the creation of windows with the platform's message
// sequences.
//
// On the desktop (observed under Wine and followed here):
//   top-level and message-only: WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE,
//     WM_CREATE (no WM_SIZE or WM_MOVE for a hidden window);
//   child: WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, then
//     WM_PARENTNOTIFY(WM_CREATE) to the parent, then WM_SHOWWINDOW if visible;
//   refused at WM_NCCREATE (FALSE) or WM_CREATE (-1): WM_NCDESTROY only.
// On Windows CE, which sends no nonclient messages, no WM_GETMINMAXINFO and
// no WM_PARENTNOTIFY: WM_CREATE (then WM_SIZE and WM_MOVE for a child); a
// window refused at WM_CREATE is freed without another message. CE has no
// message-only windows: a parent of HWND_MESSAGE is refused there.

#include <string.h>

#include <new>

#include "platform/host/StorageHeap.h"
#include "platform/host/window/WindowManager.h"

namespace {

long g_creationCounter = 0;

int Coordinate(int value) {
  return value == CW_USEDEFAULT ? 0 : value;
}

bool StillAlive(HWND window) {
  return IsWindow(window) != FALSE;
}

// Whether PARENT asks for a message-only window. Windows CE documents none
// (docs/PLATFORM.md): there HWND_MESSAGE is a handle that names no window,
// and the parent check refuses it.
bool IsMessageOnlyParent(HWND parent) {
  return parent == HWND_MESSAGE && !wm::OnCe();
}

// The style a window reads back with.
DWORD EffectiveStyle(DWORD style) {
  // Windows CE: every window implicitly has WS_CLIPSIBLINGS and WS_CLIPCHILDREN.
  if (wm::OnCe()) style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  // An overlapped window always has a caption and clips its siblings
  // (observed under Wine: style 0 reads back as 0x04C00000).
  if ((style & (WS_CHILD | WS_POPUP)) == 0) style |= WS_CLIPSIBLINGS | WS_CAPTION;
  return style;
}

// Makes the window's record and takes its slot; null with the error set when
// the class, the parent or memory is missing. Everything the window needs
// is taken here, before the first message, so a refusal leaves nothing behind.
HWND MakeWindow(DWORD exStyle, LPCWSTR className, DWORD style, HWND parent, HMENU menu,
                HINSTANCE instance) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  bool child = (style & WS_CHILD) != 0;
  bool messageOnly = IsMessageOnlyParent(parent);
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
  wm::Window* window = new (std::nothrow) wm::Window();
  size_t extraBytes = static_cast<size_t>(windowClass->wndExtra);
  BYTE* extra = extraBytes > 0 ? static_cast<BYTE*>(StorageAllocate(extraBytes)) : nullptr;
  if (window == nullptr || (extraBytes > 0 && extra == nullptr)) {
    delete window;
    StorageFree(extra);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (extra != nullptr) memset(extra, 0, extraBytes);
  window->windowClass = windowClass;
  window->queue = queue;
  window->proc = windowClass->proc;
  window->style = EffectiveStyle(style);
  window->exStyle = exStyle;
  window->parent = child && !messageOnly ? parent : nullptr;
  window->owner = !child && !messageOnly ? parent : nullptr;
  window->id = child ? reinterpret_cast<LONG_PTR>(menu) : 0;
  window->instance = instance;
  window->messageOnly = messageOnly;
  window->creationOrder = g_creationCounter++;
  window->extraBytes = windowClass->wndExtra;
  window->extra = extra;
  HWND handle = wm::InsertWindowLocked(window);
  if (handle == nullptr) {
    StorageFree(extra);
    delete window;
    return nullptr;  // InsertWindowLocked set the error
  }
  ++windowClass->windows;
  return handle;
}

// Ends a creation that the procedure refused. The last error is left
// alone for a message-only window and names the dead handle for a top-level
// one (observed under Wine; CE is silent, so both profiles do the same).
HWND Refuse(HWND window, bool topLevel) {
  if (!wm::OnCe()) (void)SendMessageW(window, WM_NCDESTROY, 0, 0);
  wm::ReleaseWindow(window);
  if (topLevel) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return nullptr;
}

}  // namespace

extern "C" HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName,
                                       DWORD style, int x, int y, int width, int height,
                                       HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  HWND handle = MakeWindow(exStyle, className, style, parent, menu, instance);
  if (handle == nullptr) return nullptr;
  bool ce = wm::OnCe();
  bool child = (style & WS_CHILD) != 0;
  bool messageOnly = IsMessageOnlyParent(parent);
  bool topLevel = !child && !messageOnly;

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

  if (!ce) {
    if (!child) {
      MINMAXINFO limits;
      memset(&limits, 0, sizeof(limits));
      (void)SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
      if (!StillAlive(handle)) return nullptr;
    }
    LRESULT accepted = SendMessageW(handle, WM_NCCREATE, 0, createParam);
    if (!StillAlive(handle)) return nullptr;
    if (accepted == FALSE) return Refuse(handle, topLevel);
    RECT frame = {x, y, x + width, y + height};
    (void)SendMessageW(handle, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&frame));
    if (!StillAlive(handle)) return nullptr;
  }
  if (SendMessageW(handle, WM_CREATE, 0, createParam) == -1) return Refuse(handle, topLevel);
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
    if (!ce && (exStyle & WS_EX_NOPARENTNOTIFY) == 0) {
      (void)SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, LOWORD(menu)),
                         reinterpret_cast<LPARAM>(handle));
    }
    if (visible) (void)SendMessageW(handle, WM_SHOWWINDOW, TRUE, 0);
    if (!StillAlive(handle)) return nullptr;
  }
  return handle;
}
