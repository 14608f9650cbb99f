// Host stand-in: the window manager's shared state (classes, the window
// table, the per-thread message queues) and the lock that guards it. Only
// the files of platform/host/window include this header.
//
// One process-wide lock guards every structure here; one condition variable
// wakes every thread that waits for its queue or for an event. Window
// procedures are always called with the lock released, so they may call
// back into the stand-in; nothing holds a record across such a call.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>

#include "platform/Win32.h"
#include "platform/host/Profile.h"

namespace wm {

std::mutex& Lock();
// Notified (under the lock) whenever a queue gains a message or an event is
// signalled.
std::condition_variable& Changed();

// True where Windows CE and the desktop differ and the stand-in follows CE
// (docs/PLATFORM.md lists the differences).
inline bool OnCe() {
  return HostBehavesAsCe();
}

// ---- Classes -------------------------------------------------------------

struct WindowClass {
  WindowClass* next;
  WCHAR* name;  // owned copy; case-insensitive key together with instance
  HINSTANCE instance;
  ATOM atom;
  UINT style;
  WNDPROC proc;
  int clsExtra;
  int wndExtra;
  BYTE* clsExtraBytes;  // clsExtra zeroed bytes, owned
  HBRUSH background;
  bool system;   // built in: found for every instance, never unregistered
  long windows;  // live windows of the class
};

// The class that CreateWindowExW with `name` (text or atom) and `instance`
// uses: the program's class for that instance first, then a system class.
// Null when none. Called with the lock held.
WindowClass* FindClassLocked(LPCWSTR name, HINSTANCE instance);
// Drops every class of the program that has no windows (testing).
void UnregisterAllClassesLocked();

// The system classes: the dialog class and the simple controls.
extern const WCHAR kDialogClassName[];

// ---- Windows -------------------------------------------------------------

struct MessageQueue;

struct Window {
  HWND handle;
  WindowClass* windowClass;
  MessageQueue* queue;  // of the thread that created the window
  WNDPROC proc;
  DWORD style;
  DWORD exStyle;
  HWND parent;  // WS_CHILD windows only
  HWND owner;   // other windows created with a parent
  LONG_PTR id;  // the child's identifier (HMENU of a child)
  LONG_PTR userData;
  HINSTANCE instance;
  bool messageOnly;
  bool destroying;  // WM_DESTROY has been or is being sent
  long creationOrder;
  int extraBytes;
  BYTE* extra;  // extraBytes zeroed bytes, owned
};

// Gives `window` a free slot of the window table and returns the handle it
// carries; null (with ERROR_NOT_ENOUGH_MEMORY set) when the table cannot
// grow. Lock held, as for every call below that ends in Locked.
HWND InsertWindowLocked(Window* window);
// The live window with this handle, or null.
Window* FindWindowLocked(HWND handle);
// Frees the window's slot (its handle becomes invalid) and its record.
void FreeWindowLocked(Window* window);
// Visits the live windows in creation order; stops when `visit` returns false.
template <typename Visit>
void ForEachWindowLocked(Visit visit);
// The number of slots (for iteration) and the window in slot `index` (null
// for a free slot).
size_t WindowSlotCountLocked();
Window* WindowInSlotLocked(size_t index);
// Makes the next window created carry `deadWindow`'s handle value, as the
// platform does once that slot's generations have gone round; false, with
// nothing armed, when the handle was never given out or its slot is taken.
// Only test programs ask for it.
bool ReuseHandle(HWND deadWindow);

// True when `window` is `ancestor` or a descendant of it.
bool IsSelfOrDescendantLocked(HWND ancestor, HWND window);

// Frees a window at the end of its destruction or of a refused creation.
// On the desktop what is still queued for it and its descendants goes too;
// Windows CE leaves the queue alone. Takes the lock.
void ReleaseWindow(HWND handle);

// Calls the window's procedure with the lock released; 0 with
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist. Takes the
// lock itself.
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Queues --------------------------------------------------------------

struct PostedMessage {
  PostedMessage* next;
  MSG msg;
};

// A thread's queue. Everything but the key state is read and changed under
// the lock; the key state belongs to the thread alone.
struct MessageQueue {
  MessageQueue* nextQueue;  // in the list of every queue
  DWORD threadId;
  PostedMessage* head;
  PostedMessage* tail;
  bool quitPending;
  int quitCode;
  // Queue-status bits of what arrived since the thread last looked at its
  // queue (GetMessageW or PeekMessageW).
  DWORD newInput;
  BYTE keyState[256];
  // Test control: the last error the next GetMessageW fails with; 0 = none.
  DWORD getMessageFailure;
};

// The calling thread's queue, created on first use (it lives in the thread's
// own storage, so this cannot fail). The first call takes the lock, so call
// it before taking the lock.
MessageQueue* CurrentQueue();
// The queue of the thread with this identifier, or null.
MessageQueue* FindQueueLocked(DWORD threadId);
// Appends a message and wakes the queue's thread; false when no memory is
// left, with nothing changed.
bool AppendLocked(MessageQueue* queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops the queued messages of `window` and its descendants.
void DropMessagesForLocked(MessageQueue* queue, HWND window);
// Drops every posted message and the quit flag of `queue`.
void ClearQueueLocked(MessageQueue* queue);
// The queue-status bits (QS_*) of what `queue` holds now.
DWORD QueueStatusLocked(const MessageQueue* queue);

// Milliseconds since an arbitrary start, for MSG.time.
DWORD TickCount();

// ---- Other objects (testing) ---------------------------------------------

void DropAllEventsLocked();
void DropAllAcceleratorTablesLocked();

// ---- Key state -----------------------------------------------------------

bool IsKeyDown(int virtualKey);

}  // namespace wm

template <typename Visit>
void wm::ForEachWindowLocked(Visit visit) {
  // Slots are reused, so creation order is recovered from each record.
  size_t count = WindowSlotCountLocked();
  long last = -1;
  for (;;) {
    Window* nextWindow = nullptr;
    for (size_t i = 0; i < count; ++i) {
      Window* window = WindowInSlotLocked(i);
      if (window != nullptr && window->creationOrder > last &&
          (nextWindow == nullptr || window->creationOrder < nextWindow->creationOrder)) {
        nextWindow = window;
      }
    }
    if (nextWindow == nullptr) return;
    last = nextWindow->creationOrder;
    if (!visit(nextWindow)) return;
  }
}
