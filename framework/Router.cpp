// Routing of window messages to window objects, with a one-entry cache.

#include "framework/Router.h"

#include "framework/WindowSlot.h"

// The one-entry cache of the last look-up. While g_routerCacheHwnd is
// nonzero, g_routerCacheWindow equals that window's slot. Only the router
// reads or writes them.
HWND g_routerCacheHwnd = nullptr;
WindowObject* g_routerCacheWindow = nullptr;

namespace {

// WM_COMMAND with this wParam and no control stands for command 1.
constexpr WPARAM kCommandOneNotification = 0x10000001;
// The WM_CREATE answer that refuses the window.
constexpr LRESULT kRefuseCreation = -1;

// A watch on an object across a call at which the object may delete itself
// (WindowProc at WM_DESTROY, OnCreate refusing its window). The object's
// destructor clears every watch that names it, so afterwards the router
// writes to the object only if it still exists. Watches nest as the
// router's calls do, innermost first.
struct DeletionWatch {
  WindowObject* object;
  DeletionWatch* outer;
};
DeletionWatch* g_deletionWatches = nullptr;

class ScopedDeletionWatch {
 public:
  explicit ScopedDeletionWatch(WindowObject* object) : watch_{object, g_deletionWatches} {
    g_deletionWatches = &watch_;
  }
  ~ScopedDeletionWatch() { g_deletionWatches = watch_.outer; }
  ScopedDeletionWatch(const ScopedDeletionWatch&) = delete;
  ScopedDeletionWatch& operator=(const ScopedDeletionWatch&) = delete;

  // The object, or null once it has been deleted.
  WindowObject* Survivor() const { return watch_.object; }

 private:
  DeletionWatch watch_;
};

void Bind(HWND window, WindowObject* object) {
  g_routerCacheWindow = object;
  object->hWindow = window;
  g_routerCacheHwnd = window;
  WriteWindowSlot(window, object);
}

// Ends the binding of `window`. The cache is emptied whole: with only its
// handle cleared, a call for a null window would still find the object.
// The object's hWindow is cleared only when the object still exists.
void Unbind(HWND window, WindowObject* survivor) {
  g_routerCacheHwnd = nullptr;
  g_routerCacheWindow = nullptr;
  if (survivor != nullptr) survivor->hWindow = nullptr;
  WriteWindowSlot(window, nullptr);
}

LRESULT RouteToObject(WindowObject* object, HWND window, UINT message, WPARAM wParam,
                      LPARAM lParam) {
  switch (message) {
    case WM_DESTROY: {
      ScopedDeletionWatch watch(object);
      (void)object->WindowProc(message, wParam, lParam);
      Unbind(window, watch.Survivor());
      return 0;
    }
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

// WM_CREATE for an unbound window: binds the object of the creation
// record and lets it answer. A refusal unbinds at once, since what the
// platform sends a refused window afterwards differs (the desktop sends
// WM_NCDESTROY, CE nothing) and none of it may reach the object.
LRESULT BindAtCreate(HWND window, LPARAM lParam) {
  CREATESTRUCTW* createStruct = reinterpret_cast<CREATESTRUCTW*>(lParam);
  WindowObject* object =
      createStruct != nullptr ? static_cast<WindowObject*>(createStruct->lpCreateParams) : nullptr;
  // Nothing to bind: refuse the window rather than route to null.
  if (object == nullptr) return kRefuseCreation;
  Bind(window, object);
  ScopedDeletionWatch watch(object);
  LRESULT result = object->OnCreate(createStruct);
  if (result == kRefuseCreation) Unbind(window, watch.Survivor());
  return result;
}

}  // namespace

WindowObject::~WindowObject() {
  for (DeletionWatch* watch = g_deletionWatches; watch != nullptr; watch = watch->outer) {
    if (watch->object == this) watch->object = nullptr;
  }
}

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

  if (object != nullptr) return RouteToObject(object, window, message, wParam, lParam);
  if (message == WM_CREATE) return BindAtCreate(window, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}
