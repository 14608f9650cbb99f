// Host stand-in: a window's extra storage and attributes, read and written
// through GetWindowLong(Ptr)W and SetWindowLong(Ptr)W.
//
// Observed under Wine: a non-negative index must leave room for the whole
// value inside cbWndExtra; anything else, and a pointer-valued attribute
// asked for through the 32-bit calls of a 64-bit program, is 0 with
// ERROR_INVALID_INDEX. Success leaves the last error alone. Windows CE
// documents more: an offset into the storage must be a multiple of 4, and
// GWL_HINSTANCE and GWL_HWNDPARENT are not supported; the stand-in refuses
// those there as it refuses any bad index.

#include <string.h>

#include "platform/host/window/WindowManager.h"

namespace {

bool IsPointerAttribute(int index) {
  return index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT ||
         index == GWLP_USERDATA || index == GWLP_ID;
}

bool IsAttribute(int index) {
  if (wm::OnCe() && (index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT)) return false;
  return IsPointerAttribute(index) || index == GWL_STYLE || index == GWL_EXSTYLE;
}

// Whether `index` names a value of `bytes` (4 or pointer-sized) in `window`.
bool ValidIndex(const wm::Window* window, int index, size_t bytes) {
  if (index >= 0) {
    if (wm::OnCe() && index % 4 != 0) return false;
    return static_cast<size_t>(index) + bytes <= static_cast<size_t>(window->extraBytes);
  }
  if (!IsAttribute(index)) return false;
  // The 32-bit calls reach the pointer-valued attributes only where a
  // pointer is 32 bits; GWLP_USERDATA and GWL_ID are always reachable.
  return bytes == sizeof(LONG_PTR) || !IsPointerAttribute(index) ||
         sizeof(LONG_PTR) == sizeof(LONG) || index == GWLP_USERDATA || index == GWL_ID;
}

// The window with this handle when `index` is valid for it; null with the
// platform's error otherwise.
wm::Window* ResolveLocked(HWND handle, int index, size_t bytes) {
  wm::Window* window = wm::FindWindowLocked(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!ValidIndex(window, index, bytes)) {
    SetLastError(ERROR_INVALID_INDEX);
    return nullptr;
  }
  return window;
}

LONG_PTR Read(const wm::Window* window, int index, size_t bytes) {
  if (index >= 0) {
    if (bytes == sizeof(LONG)) {
      LONG value;
      memcpy(&value, window->extra + index, sizeof(value));
      return value;
    }
    LONG_PTR value;
    memcpy(&value, window->extra + index, sizeof(value));
    return value;
  }
  switch (index) {
    case GWL_STYLE:
      return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(window->exStyle);
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(window->parent != nullptr ? window->parent : window->owner);
    case GWLP_USERDATA:
      return window->userData;
    case GWLP_ID:
      return window->id;
    default:
      return 0;
  }
}

void Write(wm::Window* window, int index, size_t bytes, LONG_PTR value) {
  if (index >= 0) {
    if (bytes == sizeof(LONG)) {
      LONG narrow = static_cast<LONG>(value);
      memcpy(window->extra + index, &narrow, sizeof(narrow));
    } else {
      memcpy(window->extra + index, &value, sizeof(value));
    }
    return;
  }
  switch (index) {
    case GWL_STYLE:
      window->style = static_cast<DWORD>(value);
      break;
    case GWL_EXSTYLE:
      window->exStyle = static_cast<DWORD>(value);
      break;
    case GWLP_WNDPROC:
      window->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE:
      window->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    case GWLP_HWNDPARENT:
      // FIXME: re-parenting through the attribute is not emulated; only the
      // owner of a top-level window changes.
      if ((window->style & WS_CHILD) == 0) window->owner = reinterpret_cast<HWND>(value);
      break;
    case GWLP_USERDATA:
      window->userData = value;
      break;
    case GWLP_ID:
      window->id = value;
      break;
    default:
      break;
  }
}

LONG_PTR Get(HWND handle, int index, size_t bytes) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* window = ResolveLocked(handle, index, bytes);
  return window == nullptr ? 0 : Read(window, index, bytes);
}

LONG_PTR Set(HWND handle, int index, size_t bytes, LONG_PTR value) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* window = ResolveLocked(handle, index, bytes);
  if (window == nullptr) return 0;
  LONG_PTR previous = Read(window, index, bytes);
  Write(window, index, bytes, value);
  return previous;
}

}  // namespace

extern "C" LONG WINAPI GetWindowLongW(HWND window, int index) {
  return static_cast<LONG>(Get(window, index, sizeof(LONG)));
}

extern "C" LONG WINAPI SetWindowLongW(HWND window, int index, LONG newLong) {
  return static_cast<LONG>(Set(window, index, sizeof(LONG), newLong));
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) {
  return Get(window, index, sizeof(LONG_PTR));
}

extern "C" LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR newLong) {
  return Set(window, index, sizeof(LONG_PTR), newLong);
}
