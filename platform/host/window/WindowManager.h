// Host stand-in: the window manager's shared state (classes, the window
// table, the per-thread message queues) and the lock that guards it. Only
// the files of platform/host/window include this header.
//
// One process-wide lock guards every structure here that more than one
// thread may change; one condition variable wakes every thread that waits
// for its queue or for an event. Window procedures are always called with
// the lock released, so they may call back into the stand-in.
//
// The message path of a thread's own windows takes no lock: only the
// thread that created a window destroys it (another thread's destruction
// of it is handed to the owner, see ReleaseForeignWindowLocked), so the
// owner may read its window's slot and record unlocked, and a thread's
// queue is changed only by that thread except for an incoming list that
// other threads append to under the lock.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/Win32.h"

// The message path's small helpers are inlined even where the build
// optimises for size, which would otherwise leave each a call.
#define WM_ALWAYS_INLINE inline __attribute__((always_inline))
// And their slow paths are kept out of line, so that the fast path saves
// no registers it does not use.
#define WM_NOINLINE __attribute__((noinline))

namespace wm {

std::mutex& Lock();
// Notified (under the lock) whenever a queue gains a message or an event is
// signalled.
std::condition_variable& Changed();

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
  bool system;     // built in: found for every instance, never unregistered
  long windows;    // live windows of the class
};

// The class that CreateWindowExW with `name` (text or atom) and `instance`
// uses: the program's class for that instance first, then a system class.
// Null when none. Called with the lock held.
WindowClass* FindClassLocked(LPCWSTR name, HINSTANCE instance);
// Drops every class of the program that has no windows (testing).
void UnregisterAllClassesLocked();

// The system classes: the dialog class and the simple controls.
extern const WCHAR kDialogClassName[];
WindowClass* SystemClassesLocked();

// ---- Windows -------------------------------------------------------------

struct MessageQueue;

struct Window {
  HWND handle;
  WindowClass* windowClass;  // null once the window has been counted out of it
  MessageQueue* queue;       // of the thread that created the window
  WNDPROC proc;  // also in the window's slot, for the unlocked message path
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
  // extraBytes zeroed bytes, owned, rounded up to whole words: the owner
  // reads them without the lock, so writes go word by word, atomically.
  BYTE* extra;
  Window* nextReleased;  // in its queue's list of windows another thread released
};

// The bytes CreateWindowExW allocates for `extraBytes` of extra storage.
size_t ExtraAllocationBytes(int extraBytes);
// Reads `bytes` (4 or pointer-sized) of extra storage at `index`, which the
// caller has checked lies inside it. Safe without the lock for the
// window's owner; anyone else holds the lock.
LONG_PTR ReadExtra(const Window* window, int index, size_t bytes);
// Writes them (lock held), so that an unlocked reader sees old or new words.
void WriteExtraLocked(Window* window, int index, size_t bytes, LONG_PTR value);

// One entry of the window table. Slots live in pages that are never freed
// or moved, so a thread may read a slot without the lock; the fields are
// atomic because other threads change other windows' slots meanwhile.
struct Slot {
  // The live window's handle, or while the slot is free the handle it gives
  // out next (the slot's number and next generation).
  std::atomic<HWND> handle;
  std::atomic<MessageQueue*> owner;  // the live window's queue; null while free
  std::atomic<Window*> window;       // null while free
  std::atomic<WNDPROC> proc;         // the live window's procedure, as in its record
};
constexpr size_t kSlotsPerPage = 256;
constexpr size_t kSlotPages = 128;  // 32,768 slots, more than the handles' 32,752
constexpr uintptr_t kFirstSlotCode = 0x20;  // low words below this are never handles
extern std::atomic<Slot*> g_slotPages[kSlotPages];  // published once, never freed

// The slot a handle's low word would name, or null when its page does not
// exist. Any value gives some slot: only a compare with the slot's handle
// says whether the value is that slot's live window.
WM_ALWAYS_INLINE Slot* SlotOf(HWND handle) {
  uintptr_t index = (((reinterpret_cast<uintptr_t>(handle) & 0xFFFF) - kFirstSlotCode) >> 1) &
                    (kSlotPages * kSlotsPerPage - 1);
  Slot* page = g_slotPages[index / kSlotsPerPage].load(std::memory_order_acquire);
  return page == nullptr ? nullptr : &page[index % kSlotsPerPage];
}

// The slot of the live window with this handle when it belongs to `queue`,
// the calling thread's own queue; null otherwise (another thread's window,
// or none). Needs no lock: the slot of the caller's own window changes
// only through the caller, and a record is freed only by its owner.
WM_ALWAYS_INLINE Slot* FindOwnSlot(HWND handle, const MessageQueue* queue) {
  Slot* slot = SlotOf(handle);
  if (slot == nullptr || slot->handle.load(std::memory_order_relaxed) != handle ||
      slot->owner.load(std::memory_order_relaxed) != queue) {
    return nullptr;
  }
  return slot;
}
WM_ALWAYS_INLINE Window* FindOwnWindow(HWND handle, const MessageQueue* queue) {
  Slot* slot = FindOwnSlot(handle, queue);
  return slot == nullptr ? nullptr : slot->window.load(std::memory_order_relaxed);
}
// Sets a live window's procedure in its record and its slot (lock held).
void SetProcedureLocked(Window* window, WNDPROC proc);

// Reserves a free slot and returns the handle it will carry; null (with
// ERROR_NOT_ENOUGH_MEMORY set) when the table cannot grow. The slot holds
// `window` from then on.
HWND InsertWindowLocked(Window* window);
// Frees the window's slot; the handle value becomes invalid.
void RemoveWindowLocked(HWND handle);
// The live window with this handle, or null.
Window* FindWindowLocked(HWND handle);
// Visits the live windows in creation order; stops when `visit` returns false.
template <typename Visit>
void ForEachWindowLocked(Visit visit);
// The number of slots (for iteration) and the window in slot `index`.
size_t WindowSlotCountLocked();
Window* WindowInSlotLocked(size_t index);

// True when `window` is `ancestor` or a descendant of it (lock held).
bool IsSelfOrDescendantLocked(HWND ancestor, HWND window);

// Calls the window's procedure with the lock released; 0 with
// ERROR_INVALID_WINDOW_HANDLE for a window that does not exist. Takes the
// lock itself.
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Frees a window record and what it owns (lock held; slot already freed).
void FreeWindowRecord(Window* window);
// Frees the slot of a window that belongs to another thread and hands its
// record to that thread, which frees it (and drops its queued messages)
// the next time it looks at its queue, so that it never meets a freed
// record on its unlocked paths (lock held).
void ReleaseForeignWindowLocked(Window* window);

// ---- Queues --------------------------------------------------------------

struct PostedMessage {
  PostedMessage* next;
  MSG msg;
};

// A thread's queue. The owner alone touches the posted list, the spare
// records, the quit flag, newInput and the key state, without the lock.
// Other threads post into the incoming list under the lock and raise
// `incomingPending`; the owner moves that list to the end of its own the
// next time it looks at or posts to its queue.
struct MessageQueue {
  MessageQueue* nextQueue;  // in the list of every queue (lock held)
  DWORD threadId;
  PostedMessage* head;
  PostedMessage* tail;
  // Records of taken messages kept for later posts, so that posting needs
  // no allocation; at most kMostSpareMessages, all freed with the queue.
  PostedMessage* spare;
  size_t spareCount;
  bool quitPending;
  int quitCode;
  // Queue-status bits of input that arrived since the thread last looked at
  // its queue (GetMessageW or PeekMessageW); what other threads posted since
  // then is in the incoming list.
  DWORD newInput;
  BYTE keyState[256];
  // Under the lock: messages from other threads, and windows of this
  // thread that another thread released.
  PostedMessage* incomingHead;
  PostedMessage* incomingTail;
  Window* released;
  std::atomic<bool> incomingPending;  // incoming or released holds something
};

constexpr size_t kMostSpareMessages = 4096;

// The calling thread's queue, created on first use (it lives in the thread's
// own storage, so this cannot fail). The first call takes the lock, so call
// it before taking the lock.
MessageQueue* CreateCurrentQueue();
extern __thread MessageQueue* t_currentQueue;  // null until the first use
WM_ALWAYS_INLINE MessageQueue* CurrentQueue() {
  MessageQueue* queue = t_currentQueue;
  return queue != nullptr ? queue : CreateCurrentQueue();
}
// The calling thread's queue, or null when it has none yet.
WM_ALWAYS_INLINE MessageQueue* CurrentQueueIfAny() { return t_currentQueue; }

// The queue of the thread with this identifier, or null (lock held).
MessageQueue* FindQueueLocked(DWORD threadId);
// Moves what other threads posted to the end of the owner's list and frees
// the windows they released (the owner's thread, lock held).
void TakeIncomingLocked(MessageQueue* queue);
// The same, taking the lock only when something is pending (owner only,
// lock not held).
WM_ALWAYS_INLINE void TakeIncoming(MessageQueue* queue) {
  if (queue->incomingPending.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(Lock());
    TakeIncomingLocked(queue);
  }
}
// Appends a message to the calling thread's own queue `queue`; false when
// no memory is left, with nothing changed. No lock needed.
bool PostOwn(MessageQueue* queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Appends a message to another thread's queue; false when no memory is
// left, with nothing changed (lock held).
bool PostForeignLocked(MessageQueue* queue, HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam);
// Drops the queued messages of `window` and its descendants from the
// calling thread's own queue (lock held, incoming already taken).
void DropMessagesForLocked(MessageQueue* queue, HWND window);
// Drops every posted message and the quit flag of `queue` (its owner's
// thread, lock held).
void ClearQueueLocked(MessageQueue* queue);
// Frees the queue's spare records (its owner's thread).
void FreeSpareMessages(MessageQueue* queue);
// The queue-status bits (QS_*) of what `queue` holds now (lock held).
DWORD QueueStatusLocked(const MessageQueue* queue);
// The bits of what arrived since its owner last looked (owner, lock held).
DWORD NewInputLocked(const MessageQueue* queue);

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
