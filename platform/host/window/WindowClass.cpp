// Host stand-in: window classes, registered per instance under a
// case-insensitive name, and the system classes every instance sees.

#include <string.h>

#include <new>

#include "platform/host/CaseFold.h"
#include "platform/host/StorageHeap.h"
#include "platform/host/window/Controls.h"
#include "platform/host/window/WindowManager.h"

namespace {

// Atoms of registered classes come from the platform's range for string
// atoms (observed under Wine: 0xC022 for the first class of a program).
constexpr ATOM kFirstAtom = 0xC000;
constexpr ATOM kLastAtom = 0xFFFF;
constexpr ATOM kDialogAtom = 0x8002;  // "#32770"

// Program classes only, newest first, changed under the window manager's lock. The system classes
// stay in their own table and never enter this list, so nothing here tries to free them.
wm::WindowClass* g_classes = nullptr;
ATOM g_nextAtom = kFirstAtom;

// A class name argument may carry an atom in place of a pointer, so a value up to 0xFFFF must not
// be read as a string. Null counts as atom 0 here.
bool IsAtomName(LPCWSTR name) {
  return reinterpret_cast<uintptr_t>(name) <= 0xFFFF;
}

// The end test comes after the comparison, so a shorter name fails at its terminator: "Edit"
// against "Editor" stops at the fifth unit, 0 against 'o'.
bool SameName(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    if (FoldUnit(*a) != FoldUnit(*b)) return false;
    if (*a == 0) return true;
  }
}

bool Matches(const wm::WindowClass* windowClass, LPCWSTR name) {
  if (IsAtomName(name))
    return windowClass->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
  return SameName(windowClass->name, name);
}

HINSTANCE EffectiveInstance(HINSTANCE instance) {
  // A null instance stands for the program's own module (observed under
  // Wine: CreateWindowExW with hInstance 0 finds the module's class).
  return instance != nullptr ? instance : GetModuleHandleW(nullptr);
}

// Returns the newest match. `previous` receives the entry before it, or null when the match is the
// list head, and is left untouched when nothing matches.
wm::WindowClass* FindProgramClassLocked(LPCWSTR name, HINSTANCE instance,
                                        wm::WindowClass** previous) {
  wm::WindowClass* before = nullptr;
  for (wm::WindowClass* c = g_classes; c != nullptr; before = c, c = c->next) {
    // A null instance matches the class of any instance.
    if ((instance == nullptr || c->instance == instance) && Matches(c, name)) {
      if (previous != nullptr) *previous = before;
      return c;
    }
  }
  return nullptr;
}

// The class must be off the list and have no windows left, since each window record points to its
// class and lowers its count when freed.
void FreeClass(wm::WindowClass* windowClass) {
  StorageFree(windowClass->clsExtraBytes);
  delete[] windowClass->name;
  delete windowClass;
}

// The dialog class must stay at index 0, where SystemClassesLocked fills in its extra bytes. The
// other three have atom 0 and are meant to be found by name.
wm::WindowClass g_systemClasses[] = {
    {nullptr, const_cast<WCHAR*>(wm::kDialogClassName), nullptr, kDialogAtom, 0, DefDlgProcW, 0,
     0 /* set to DLGWINDOWEXTRA on first use */, nullptr, nullptr, true, 0},
    {nullptr, const_cast<WCHAR*>(u"Button"), nullptr, 0, 0, wm::ButtonProc, 0, 0, nullptr, nullptr,
     true, 0},
    {nullptr, const_cast<WCHAR*>(u"Edit"), nullptr, 0, 0, wm::EditProc, 0, 0, nullptr, nullptr,
     true, 0},
    {nullptr, const_cast<WCHAR*>(u"Static"), nullptr, 0, 0, wm::StaticProc, 0, 0, nullptr, nullptr,
     true, 0},
};
constexpr size_t kSystemClassCount = sizeof(g_systemClasses) / sizeof(g_systemClasses[0]);

}  // namespace

const WCHAR wm::kDialogClassName[] = u"#32770";

namespace {

// Runs on each lookup and writes the same values again, so repeating it is harmless. With four
// entries the loop links 0 to 2, and the last keeps its null `next`.
wm::WindowClass* SystemClassesLocked() {
  g_systemClasses[0].wndExtra = static_cast<int>(DLGWINDOWEXTRA);
  for (size_t i = 0; i + 1 < kSystemClassCount; ++i)
    g_systemClasses[i].next = &g_systemClasses[i + 1];
  return g_systemClasses;
}

}  // namespace

wm::WindowClass* wm::FindClassLocked(LPCWSTR name, HINSTANCE instance) {
  // Without this test null would pass for atom 0 and match a system class that has no atom.
  if (name == nullptr) return nullptr;
  // Program classes are searched first, so one registered as "Edit" hides the system class of that
  // name.
  WindowClass* found = FindProgramClassLocked(name, EffectiveInstance(instance), nullptr);
  if (found != nullptr) return found;
  for (WindowClass* c = SystemClassesLocked(); c != nullptr; c = c->next) {
    if (Matches(c, name)) return c;
  }
  return nullptr;
}

// Classes that still have windows stay registered. `link` moves on only past a kept class; after a
// removal it already refers to the next one.
void wm::UnregisterAllClassesLocked() {
  WindowClass** link = &g_classes;
  while (*link != nullptr) {
    WindowClass* c = *link;
    if (c->windows == 0) {
      *link = c->next;
      FreeClass(c);
    } else {
      link = &c->next;
    }
  }
}

extern "C" ATOM WINAPI RegisterClassW(const WNDCLASSW* wndClass) {
  if (wndClass == nullptr || wndClass->lpszClassName == nullptr ||
      IsAtomName(wndClass->lpszClassName) || wndClass->cbClsExtra < 0 || wndClass->cbWndExtra < 0) {
    // The stand-in registers classes by name only.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HINSTANCE instance = EffectiveInstance(wndClass->hInstance);
  std::lock_guard<std::mutex> guard(wm::Lock());
  if (FindProgramClassLocked(wndClass->lpszClassName, instance, nullptr) != nullptr) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }

  size_t length = 0;
  while (wndClass->lpszClassName[length] != 0) ++length;
  // All memory is obtained before the list or the atom counter changes, so a failure leaves both
  // as they were.
  wm::WindowClass* windowClass = new (std::nothrow) wm::WindowClass();
  WCHAR* name = new (std::nothrow) WCHAR[length + 1];
  BYTE* extra = wndClass->cbClsExtra > 0
                    ? static_cast<BYTE*>(StorageAllocate(static_cast<size_t>(wndClass->cbClsExtra)))
                    : nullptr;
  if (windowClass == nullptr || name == nullptr || (wndClass->cbClsExtra > 0 && extra == nullptr)) {
    delete windowClass;
    delete[] name;
    StorageFree(extra);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The class keeps its own copy, terminator included: "Edit" takes 5 units.
  memcpy(name, wndClass->lpszClassName, (length + 1) * sizeof(WCHAR));
  if (extra != nullptr) memset(extra, 0, static_cast<size_t>(wndClass->cbClsExtra));

  windowClass->name = name;
  windowClass->instance = instance;
  windowClass->atom = g_nextAtom;
  // After 0xFFFF the count starts again at 0xC000.
  g_nextAtom = g_nextAtom == kLastAtom ? kFirstAtom : static_cast<ATOM>(g_nextAtom + 1);
  windowClass->style = wndClass->style;
  windowClass->proc = wndClass->lpfnWndProc;
  windowClass->clsExtra = wndClass->cbClsExtra;
  windowClass->wndExtra = wndClass->cbWndExtra;
  windowClass->clsExtraBytes = extra;
  // Any value is kept: a brush handle or a colour index plus one with the
  // colour-index flag (0x40000005 for COLOR_WINDOW).
  windowClass->background = wndClass->hbrBackground;
  windowClass->system = false;
  windowClass->windows = 0;
  windowClass->next = g_classes;
  g_classes = windowClass;
  return windowClass->atom;
}

// Takes a name or an atom. System classes aren't searched, so "Button" gives
// ERROR_CLASS_DOES_NOT_EXIST unless the program registered its own.
extern "C" BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::WindowClass* previous = nullptr;
  wm::WindowClass* windowClass = nullptr;
  if (className != nullptr) {
    // Windows CE ignores the instance: the program's class of that name goes.
    windowClass = wm::OnCe()
                      ? FindProgramClassLocked(className, nullptr, &previous)
                      : FindProgramClassLocked(className, EffectiveInstance(instance), &previous);
  }
  if (windowClass == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (windowClass->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  if (previous == nullptr) {
    g_classes = windowClass->next;
  } else {
    previous->next = windowClass->next;
  }
  FreeClass(windowClass);
  return TRUE;
}
