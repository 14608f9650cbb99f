// Routing of window messages to window objects, with a one-entry cache.

#include "framework/Router.h"

#include "framework/WindowSlot.h"

HWND g_routerCacheHwnd = nullptr;
WindowObject* g_routerCacheWindow = nullptr;

namespace {

// WM_COMMAND with this wParam and no control stands for command 1.
constexpr WPARAM kCommandOneNotification = 0x10000001;

void Bind(HWND window, WindowObject* object) {
  g_routerCacheWindow = object;
  object->hWindow = window;
  g_routerCacheHwnd = window;
  WriteWindowSlot(window, object);
}

void Unbind(HWND window, WindowObject* object) {
  g_routerCacheHwnd = nullptr;
  object->hWindow = nullptr;
  WriteWindowSlot(window, nullptr);
}

LRESULT RouteToObject(WindowObject* object, HWND window, UINT message, WPARAM wParam,
                      LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      (void)object->WindowProc(message, wParam, lParam);
      Unbind(window, object);
      return 0;
    case WM_NOTIFY:
      return object->OnNotify(wParam, lParam);
    case WM_COMMAND:
      object->OnCommand(wParam == kCommandOneNotification && lParam == 0 ? 1 : wParam, lParam);
      return 0;
    case WM_TIMER:
      object->OnTimer(wParam);
      return 0;
    case WM_INITMENUPOPUP:
      object->OnInitMenuPopup(wParam, static_cast<uint32_t>(lParam & 0xFFFF));
      return 0;
    default:
      return object->WindowProc(message, wParam, lParam);
  }
}

}  // namespace

LRESULT CALLBACK RouterWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The object is held in a local: nested calls may replace the cache entry.
  WindowObject* object;
  if (window == g_routerCacheHwnd) {
    object = g_routerCacheWindow;
  } else {
    g_routerCacheHwnd = window;
    object = ReadWindowSlot(window);
    g_routerCacheWindow = object;
  }

  if (object != nullptr) {
    // A window refused at WM_CREATE gets WM_NCDESTROY but no WM_DESTROY, so
    // its binding would outlive it. Unbinding here, after everything else
    // has gone to the object, keeps a later window that reuses the handle
    // from reaching the dead window's object.
    if (message == WM_NCDESTROY && object->hWindow == window) {
      LRESULT result = object->WindowProc(message, wParam, lParam);
      Unbind(window, object);
      return result;
    }
    return RouteToObject(object, window, message, wParam, lParam);
  }

  if (message == WM_CREATE) {
    CREATESTRUCTW* createStruct = reinterpret_cast<CREATESTRUCTW*>(lParam);
    WindowObject* newObject = static_cast<WindowObject*>(createStruct->lpCreateParams);
    if (newObject == nullptr) {
      // Nothing to bind: refuse the window rather than route to null.
      return -1;
    }
    Bind(window, newObject);
    LRESULT result = newObject->OnCreate(createStruct);
    // A refused window is destroyed without a further message on Windows
    // CE (the desktop sends WM_NCDESTROY), so the binding ends here.
    if (result == -1) Unbind(window, newObject);
    return result;
  }
  // The window's last message: its handle may name another window later.
  if (message == WM_NCDESTROY && g_routerCacheHwnd == window) g_routerCacheHwnd = nullptr;
  return DefWindowProcW(window, message, wParam, lParam);
}
