// Host stand-in: a window's extra storage and attributes, read and written
// through GetWindowLong(Ptr)W and SetWindowLong(Ptr)W.
//
// Observed under Wine: a non-negative index must leave room for the whole
// value inside cbWndExtra; anything else, and a pointer-valued attribute
// asked for through the 32-bit calls of a 64-bit program, is 0 with
// ERROR_INVALID_INDEX. Success leaves the last error alone.

#include <string.h>

#include "platform/host/window/WindowManager.h"

namespace {

enum class Access { Read, Write };

// One attribute or extra-storage field of one window. `bytes` is the size
// of the caller's value (4 or pointer-sized).
struct Field {
  wm::Window* window;
  int index;
  size_t bytes;
};

bool IsPointerAttribute(int index) {
  return index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT ||
         index == GWLP_USERDATA || index == GWLP_ID;
}

bool IsAttribute(int index) {
  return IsPointerAttribute(index) || index == GWL_STYLE || index == GWL_EXSTYLE;
}

// Checks the window and the index; sets the platform's error when either
// is bad.
bool Resolve(HWND handle, int index, size_t bytes, Field* field) {
  wm::Window* window = wm::FindWindowLocked(handle);
  if (window == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  bool valid;
  if (index >= 0) {
    valid = static_cast<size_t>(index) + bytes <= static_cast<size_t>(window->extraBytes);
  } else if (bytes < sizeof(LONG_PTR)) {
    // The 32-bit calls reach the pointer-valued attributes only where a
    // pointer is 32 bits; GWLP_USERDATA and GWL_ID are always reachable.
    valid = IsAttribute(index) && (!IsPointerAttribute(index) || sizeof(LONG_PTR) == sizeof(LONG) ||
                                   index == GWLP_USERDATA || index == GWL_ID);
  } else {
    valid = IsAttribute(index);
  }
  if (!valid) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  field->window = window;
  field->index = index;
  field->bytes = bytes;
  return true;
}

LONG_PTR Read(const Field& field) {
  wm::Window* window = field.window;
  if (field.index >= 0) return wm::ReadExtra(window, field.index, field.bytes);
  switch (field.index) {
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

void Write(const Field& field, LONG_PTR value) {
  wm::Window* window = field.window;
  if (field.index >= 0) {
    wm::WriteExtraLocked(window, field.index, field.bytes, value);
    return;
  }
  switch (field.index) {
    case GWL_STYLE:
      window->style = static_cast<DWORD>(value);
      break;
    case GWL_EXSTYLE:
      window->exStyle = static_cast<DWORD>(value);
      break;
    case GWLP_WNDPROC:
      wm::SetProcedureLocked(window, reinterpret_cast<WNDPROC>(value));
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

WM_NOINLINE LONG_PTR GetSlowly(HWND handle, int index, size_t bytes) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  Field field;
  if (!Resolve(handle, index, bytes, &field)) return 0;
  return Read(field);
}

LONG_PTR Set(HWND handle, int index, size_t bytes, LONG_PTR value) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  Field field;
  if (!Resolve(handle, index, bytes, &field)) return 0;
  LONG_PTR previous = Read(field);
  Write(field, value);
  return previous;
}

constexpr size_t kWord = sizeof(uintptr_t);

const uintptr_t* Words(const wm::Window* window) {
  // Extra storage comes from the heap, aligned for any word.
  return reinterpret_cast<const uintptr_t*>(static_cast<const void*>(window->extra));
}

}  // namespace

size_t wm::ExtraAllocationBytes(int extraBytes) {
  if (extraBytes <= 0) return 0;
  return (static_cast<size_t>(extraBytes) + kWord - 1) / kWord * kWord;
}

LONG_PTR wm::ReadExtra(const Window* window, int index, size_t bytes) {
  size_t offset = static_cast<size_t>(index);
  if (offset % bytes == 0) {
    // Aligned: one load of the value's own size.
    const void* at = window->extra + offset;
    if (bytes == sizeof(LONG_PTR)) {
      return __atomic_load_n(static_cast<const LONG_PTR*>(at), __ATOMIC_RELAXED);
    }
    return __atomic_load_n(static_cast<const LONG*>(at), __ATOMIC_RELAXED);
  }
  // Elsewhere: the words it spans, each loaded whole.
  uintptr_t words[2] = {0, 0};
  size_t first = offset / kWord;
  size_t last = (offset + bytes - 1) / kWord;
  for (size_t i = first; i <= last; ++i) {
    words[i - first] = __atomic_load_n(Words(window) + i, __ATOMIC_RELAXED);
  }
  const BYTE* bytesAt = reinterpret_cast<const BYTE*>(words) + offset % kWord;
  if (bytes == sizeof(LONG)) {
    LONG value;
    memcpy(&value, bytesAt, sizeof(value));
    return value;
  }
  LONG_PTR value;
  memcpy(&value, bytesAt, sizeof(value));
  return value;
}

void wm::WriteExtraLocked(Window* window, int index, size_t bytes, LONG_PTR value) {
  size_t offset = static_cast<size_t>(index);
  uintptr_t* words = reinterpret_cast<uintptr_t*>(static_cast<void*>(window->extra));
  size_t first = offset / kWord;
  size_t last = (offset + bytes - 1) / kWord;
  uintptr_t spanned[2] = {0, 0};
  for (size_t i = first; i <= last; ++i) spanned[i - first] = __atomic_load_n(words + i, __ATOMIC_RELAXED);
  BYTE* bytesAt = reinterpret_cast<BYTE*>(spanned) + offset % kWord;
  if (bytes == sizeof(LONG)) {
    LONG narrow = static_cast<LONG>(value);
    memcpy(bytesAt, &narrow, sizeof(narrow));
  } else {
    memcpy(bytesAt, &value, sizeof(value));
  }
  // Writers hold the lock, so nothing changes these words meanwhile.
  for (size_t i = first; i <= last; ++i) __atomic_store_n(words + i, spanned[i - first], __ATOMIC_RELAXED);
}

namespace {

// The caller's own window's extra storage, read at a whole value's
// alignment, needs no lock: that is what a window object's look-up of its
// slot does for every message that misses the router's cache.
template <typename Value>
WM_ALWAYS_INLINE LONG_PTR Get(HWND handle, int index) {
  wm::MessageQueue* own = wm::CurrentQueueIfAny();
  if (own != nullptr && index >= 0 && static_cast<size_t>(index) % sizeof(Value) == 0) {
    wm::Window* window = wm::FindOwnWindow(handle, own);
    if (window != nullptr &&
        static_cast<size_t>(index) + sizeof(Value) <= static_cast<size_t>(window->extraBytes)) {
      const void* at = window->extra + index;
      return __atomic_load_n(static_cast<const Value*>(at), __ATOMIC_RELAXED);
    }
  }
  return GetSlowly(handle, index, sizeof(Value));
}

}  // namespace

extern "C" LONG WINAPI GetWindowLongW(HWND window, int index) {
  return static_cast<LONG>(Get<LONG>(window, index));
}

extern "C" LONG WINAPI SetWindowLongW(HWND window, int index, LONG newLong) {
  return static_cast<LONG>(Set(window, index, sizeof(LONG), newLong));
}

extern "C" LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) {
  return Get<LONG_PTR>(window, index);
}

extern "C" LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR newLong) {
  return Set(window, index, sizeof(LONG_PTR), newLong);
}
