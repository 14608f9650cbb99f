// Host stand-in: one message queue per thread, posting (from any thread),
// retrieval with the platform's filters and quit rule, and dispatch.
//
// A thread posting to its own windows and taking its own messages takes no
// lock and, once it has taken as many messages as it posts, makes no
// allocation: taken records are kept for later posts. Posts from other
// threads wait in the queue's incoming list (under the lock) until the
// owner next looks at or posts to its queue, so messages keep the order in
// which they were posted as far as the threads can tell.

#include <string.h>
#include <time.h>

#include <new>

#include "platform/host/window/WindowManager.h"

__thread wm::MessageQueue* wm::t_currentQueue = nullptr;

namespace {

wm::MessageQueue* g_queues = nullptr;  // every thread's queue, under the lock

// Thread identifiers are multiples of 4 from a platform-like start, given
// out the first time a thread asks.
std::atomic<DWORD> g_nextThreadId{0x20};
thread_local DWORD t_threadId = 0;

void InitQueue(wm::MessageQueue* queue) {
  queue->nextQueue = nullptr;
  queue->threadId = GetCurrentThreadId();
  queue->head = nullptr;
  queue->tail = nullptr;
  queue->spare = nullptr;
  queue->spareCount = 0;
  queue->quitPending = false;
  queue->quitCode = 0;
  queue->newInput = 0;
  memset(queue->keyState, 0, sizeof(queue->keyState));
  queue->incomingHead = nullptr;
  queue->incomingTail = nullptr;
  queue->released = nullptr;
  queue->incomingPending.store(false, std::memory_order_relaxed);
}

// The thread's queue lives in the thread's own storage: it is created on
// first use without an allocation and unhooked when the thread ends, taking
// its messages, its spare records and its windows with it.
struct QueueHolder {
  wm::MessageQueue queue;
  QueueHolder() {
    InitQueue(&queue);
    std::lock_guard<std::mutex> guard(wm::Lock());
    queue.nextQueue = g_queues;
    g_queues = &queue;
  }
  ~QueueHolder() {
    {
      std::lock_guard<std::mutex> guard(wm::Lock());
      for (wm::MessageQueue** link = &g_queues; *link != nullptr; link = &(*link)->nextQueue) {
        if (*link == &queue) {
          *link = queue.nextQueue;
          break;
        }
      }
      wm::ClearQueueLocked(&queue);
      // The platform destroys a thread's windows when the thread ends; no
      // procedure of the thread can run any more, so they go without messages.
      for (size_t i = 0; i < wm::WindowSlotCountLocked(); ++i) {
        wm::Window* window = wm::WindowInSlotLocked(i);
        if (window != nullptr && window->queue == &queue) {
          wm::RemoveWindowLocked(window->handle);
          wm::FreeWindowRecord(window);
        }
      }
    }
    wm::FreeSpareMessages(&queue);
    wm::t_currentQueue = nullptr;
  }
  QueueHolder(const QueueHolder&) = delete;
  QueueHolder& operator=(const QueueHolder&) = delete;
};
thread_local QueueHolder t_queue;

// A record for a new message: a spare one of the calling thread's queue
// (`own`, which may be null), else a new allocation; null when none is left.
wm::PostedMessage* NewRecord(wm::MessageQueue* own) {
  if (own != nullptr && own->spare != nullptr) {
    wm::PostedMessage* record = own->spare;
    own->spare = record->next;
    --own->spareCount;
    return record;
  }
  return new (std::nothrow) wm::PostedMessage;
}

// Keeps a taken message's record for a later post (owner's thread).
WM_NOINLINE void FreeRecord(wm::PostedMessage* record) { delete record; }

WM_ALWAYS_INLINE void Recycle(wm::MessageQueue* queue, wm::PostedMessage* record) {
  if (queue->spareCount >= wm::kMostSpareMessages) {
    FreeRecord(record);
    return;
  }
  record->next = queue->spare;
  queue->spare = record;
  ++queue->spareCount;
}

void Fill(wm::PostedMessage* record, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  record->next = nullptr;
  record->msg.hwnd = window;
  record->msg.message = message;
  record->msg.wParam = wParam;
  record->msg.lParam = lParam;
  record->msg.time = wm::TickCount();
  // The stand-in has no pointer: messages carry the screen origin.
  record->msg.pt.x = 0;
  record->msg.pt.y = 0;
}

void AppendOwn(wm::MessageQueue* queue, wm::PostedMessage* record) {
  if (queue->tail == nullptr) {
    queue->head = record;
  } else {
    queue->tail->next = record;
  }
  queue->tail = record;
  queue->newInput |= QS_POSTMESSAGE;
}

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  if (filterMin <= filterMax) return message >= filterMin && message <= filterMax;
  return message >= filterMin || message <= filterMax;
}

// A window filter of -1 asks for thread messages only; null for everything.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// True for the filters that name no window, which need no lock.
bool NamesNoWindow(HWND filter) { return filter == nullptr || filter == kThreadMessagesOnly; }

// The lock is held when `filter` names a window.
bool MatchesWindow(HWND message, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == kThreadMessagesOnly) return message == nullptr;
  return message != nullptr && wm::IsSelfOrDescendantLocked(filter, message);
}

enum class Removal { Keep, Remove };

// Field by field: a size-optimised build turns a whole-record copy into a
// string move, whose start-up costs more than the message path itself.
WM_ALWAYS_INLINE void CopyMessage(MSG* to, const MSG& from) {
  to->hwnd = from.hwnd;
  to->message = from.message;
  to->wParam = from.wParam;
  to->lParam = from.lParam;
  to->time = from.time;
  to->pt.x = from.pt.x;
  to->pt.y = from.pt.y;
}

// The first message with no filter at all, removed: the message loop's
// case. False when the queue holds no posted message.
WM_ALWAYS_INLINE bool TakeFirst(wm::MessageQueue* queue, MSG* msg) {
  wm::PostedMessage* node = queue->head;
  if (node == nullptr) return false;
  CopyMessage(msg, node->msg);
  queue->head = node->next;
  if (queue->head == nullptr) queue->tail = nullptr;
  Recycle(queue, node);
  return true;
}

// Looks for the first posted message of the caller's own queue that passes
// the filters, else for a pending quit. Fills `msg` only when something is
// found. The lock is held when `filter` names a window.
bool Take(wm::MessageQueue* queue, HWND filter, UINT filterMin, UINT filterMax, Removal removal,
          MSG* msg) {
  wm::PostedMessage* previous = nullptr;
  for (wm::PostedMessage* node = queue->head; node != nullptr; previous = node, node = node->next) {
    if (!MatchesWindow(node->msg.hwnd, filter) || !InRange(node->msg.message, filterMin, filterMax)) {
      continue;
    }
    CopyMessage(msg, node->msg);
    if (removal == Removal::Remove) {
      if (previous == nullptr) {
        queue->head = node->next;
      } else {
        previous->next = node->next;
      }
      if (queue->tail == node) queue->tail = previous;
      Recycle(queue, node);
    }
    return true;
  }
  // WM_QUIT comes once nothing posted passes the filters, whatever the
  // filters are (observed under Wine: a range that excludes WM_QUIT, and a
  // window filter, still return it).
  if (queue->quitPending) {
    memset(msg, 0, sizeof(*msg));
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(static_cast<LONG_PTR>(queue->quitCode));
    msg->time = wm::TickCount();
    if (removal == Removal::Remove) queue->quitPending = false;
    return true;
  }
  return false;
}

// A window filter must name a live window (observed under Wine:
// GetMessageW gives -1 and PeekMessageW FALSE, both with
// ERROR_INVALID_WINDOW_HANDLE).
bool ValidFilterLocked(HWND filter) {
  if (NamesNoWindow(filter)) return true;
  return wm::FindWindowLocked(filter) != nullptr;
}

// Drops, from a list, the messages for exactly `window`; returns the new tail.
wm::PostedMessage* DropExactly(wm::PostedMessage** head, HWND window) {
  wm::PostedMessage* tail = nullptr;
  wm::PostedMessage** link = head;
  while (*link != nullptr) {
    wm::PostedMessage* node = *link;
    if (node->msg.hwnd == window) {
      *link = node->next;
      delete node;
    } else {
      tail = node;
      link = &node->next;
    }
  }
  return tail;
}

}  // namespace

std::mutex& wm::Lock() {
  static std::mutex lock;
  return lock;
}

std::condition_variable& wm::Changed() {
  static std::condition_variable changed;
  return changed;
}

DWORD wm::TickCount() {
  // The coarse clock is read without a system call and at a fraction of the
  // precise clock's cost; its few milliseconds of granularity are finer
  // than the platform's tick count.
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return 0;
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

wm::MessageQueue* wm::CreateCurrentQueue() {
  t_currentQueue = &t_queue.queue;
  return t_currentQueue;
}

wm::MessageQueue* wm::FindQueueLocked(DWORD threadId) {
  for (MessageQueue* queue = g_queues; queue != nullptr; queue = queue->nextQueue) {
    if (queue->threadId == threadId) return queue;
  }
  return nullptr;
}

void wm::TakeIncomingLocked(MessageQueue* queue) {
  // Windows another thread released go first, with what is queued for them.
  while (queue->released != nullptr) {
    Window* window = queue->released;
    queue->released = window->nextReleased;
    queue->tail = DropExactly(&queue->head, window->handle);
    queue->incomingTail = DropExactly(&queue->incomingHead, window->handle);
    FreeWindowRecord(window);
  }
  if (queue->incomingHead != nullptr) {
    if (queue->tail == nullptr) {
      queue->head = queue->incomingHead;
    } else {
      queue->tail->next = queue->incomingHead;
    }
    queue->tail = queue->incomingTail;
    queue->incomingHead = nullptr;
    queue->incomingTail = nullptr;
    queue->newInput |= QS_POSTMESSAGE;
  }
  queue->incomingPending.store(false, std::memory_order_relaxed);
}

bool wm::PostOwn(MessageQueue* queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // What other threads posted before comes first.
  TakeIncoming(queue);
  PostedMessage* record = NewRecord(queue);
  if (record == nullptr) return false;
  Fill(record, window, message, wParam, lParam);
  AppendOwn(queue, record);
  return true;
}

bool wm::PostForeignLocked(MessageQueue* queue, HWND window, UINT message, WPARAM wParam,
                           LPARAM lParam) {
  // The poster's own spare record, if it has one, moves to the target.
  PostedMessage* record = NewRecord(CurrentQueueIfAny());
  if (record == nullptr) return false;
  Fill(record, window, message, wParam, lParam);
  if (queue->incomingTail == nullptr) {
    queue->incomingHead = record;
  } else {
    queue->incomingTail->next = record;
  }
  queue->incomingTail = record;
  queue->incomingPending.store(true, std::memory_order_release);
  Changed().notify_all();
  return true;
}

void wm::DropMessagesForLocked(MessageQueue* queue, HWND window) {
  PostedMessage** link = &queue->head;
  queue->tail = nullptr;
  while (*link != nullptr) {
    PostedMessage* node = *link;
    if (node->msg.hwnd != nullptr && IsSelfOrDescendantLocked(window, node->msg.hwnd)) {
      *link = node->next;
      Recycle(queue, node);
    } else {
      queue->tail = node;
      link = &node->next;
    }
  }
}

void wm::ClearQueueLocked(MessageQueue* queue) {
  TakeIncomingLocked(queue);
  while (queue->head != nullptr) {
    PostedMessage* node = queue->head;
    queue->head = node->next;
    delete node;
  }
  queue->tail = nullptr;
  queue->quitPending = false;
  queue->quitCode = 0;
  queue->newInput = 0;
}

void wm::FreeSpareMessages(MessageQueue* queue) {
  while (queue->spare != nullptr) {
    PostedMessage* node = queue->spare;
    queue->spare = node->next;
    delete node;
  }
  queue->spareCount = 0;
}

DWORD wm::QueueStatusLocked(const MessageQueue* queue) {
  bool any = queue->head != nullptr || queue->incomingHead != nullptr || queue->quitPending;
  return any ? static_cast<DWORD>(QS_POSTMESSAGE) : 0u;
}

DWORD wm::NewInputLocked(const MessageQueue* queue) {
  return queue->newInput | (queue->incomingHead != nullptr ? static_cast<DWORD>(QS_POSTMESSAGE) : 0u);
}

extern "C" DWORD WINAPI GetCurrentThreadId(void) {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}

namespace {

WM_NOINLINE BOOL PostSlowly(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool posted;
  {
    std::lock_guard<std::mutex> guard(wm::Lock());
    wm::Window* target = wm::FindWindowLocked(window);
    if (target == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Not the caller's window: FindOwnWindow would have found it.
    posted = wm::PostForeignLocked(target->queue, window, message, wParam, lParam);
  }
  if (!posted) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  wm::MessageQueue* own = wm::CurrentQueueIfAny();
  if (own == nullptr || wm::FindOwnWindow(window, own) == nullptr) {
    return PostSlowly(window, message, wParam, lParam);
  }
  if (!wm::PostOwn(own, window, message, wParam, lParam)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  bool posted;
  if (threadId == GetCurrentThreadId()) {
    posted = wm::PostOwn(wm::CurrentQueue(), nullptr, message, wParam, lParam);
  } else {
    std::lock_guard<std::mutex> guard(wm::Lock());
    wm::MessageQueue* queue = wm::FindQueueLocked(threadId);
    if (queue == nullptr) {
      // A thread without a queue, or no such thread (observed under Wine:
      // ERROR_INVALID_PARAMETER).
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    posted = wm::PostForeignLocked(queue, nullptr, message, wParam, lParam);
  }
  if (!posted) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

extern "C" void WINAPI PostQuitMessage(int exitCode) {
  // Only the thread itself sets, reads or clears its quit flag.
  wm::MessageQueue* queue = wm::CurrentQueue();
  queue->quitPending = true;
  queue->quitCode = exitCode;
  // The quit flag wakes a wait for posted messages (observed under Wine).
  queue->newInput |= QS_POSTMESSAGE;
}

namespace {

WM_NOINLINE BOOL GetSlowly(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  if (NamesNoWindow(window)) {
    // What is already there is taken without the lock.
    wm::TakeIncoming(queue);
    queue->newInput = 0;
    if (Take(queue, window, filterMin, filterMax, Removal::Remove, msg)) {
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
  }
  std::unique_lock<std::mutex> lock(wm::Lock());
  for (;;) {
    if (!ValidFilterLocked(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    wm::TakeIncomingLocked(queue);
    queue->newInput = 0;
    if (Take(queue, window, filterMin, filterMax, Removal::Remove, msg)) {
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    wm::Changed().wait(lock);
  }
}

}  // namespace

extern "C" BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  // As PeekMessageW: the unfiltered take of a message already there.
  wm::MessageQueue* queue = wm::CurrentQueueIfAny();
  if (queue != nullptr && window == nullptr && filterMin == 0 && filterMax == 0 &&
      queue->head != nullptr && !queue->incomingPending.load(std::memory_order_acquire)) {
    queue->newInput = 0;
    // A posted WM_QUIT (not the quit flag) ends the loop as well.
    return TakeFirst(queue, msg) && msg->message != WM_QUIT ? TRUE : FALSE;
  }
  return GetSlowly(msg, window, filterMin, filterMax);
}

namespace {

WM_NOINLINE BOOL PeekSlowly(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  Removal removal = (removeMsg & PM_REMOVE) != 0 ? Removal::Remove : Removal::Keep;
  if (NamesNoWindow(window)) {
    wm::TakeIncoming(queue);
    // Looking at the queue makes what is in it old news for
    // MsgWaitForMultipleObjectsEx (observed under Wine, PM_NOREMOVE included).
    queue->newInput = 0;
    return Take(queue, window, filterMin, filterMax, removal, msg) ? TRUE : FALSE;
  }
  std::lock_guard<std::mutex> guard(wm::Lock());
  if (!ValidFilterLocked(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  wm::TakeIncomingLocked(queue);
  queue->newInput = 0;
  return Take(queue, window, filterMin, filterMax, removal, msg) ? TRUE : FALSE;
}

}  // namespace

extern "C" BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax,
                                    UINT removeMsg) {
  // The message loop's case: no filter, removal, a queue with a message of
  // its own thread's and nothing from other threads waiting.
  wm::MessageQueue* queue = wm::CurrentQueueIfAny();
  if (queue != nullptr && window == nullptr && filterMin == 0 && filterMax == 0 &&
      (removeMsg & PM_REMOVE) != 0 && queue->head != nullptr &&
      !queue->incomingPending.load(std::memory_order_acquire)) {
    queue->newInput = 0;
    return TakeFirst(queue, msg) ? TRUE : FALSE;
  }
  return PeekSlowly(msg, window, filterMin, filterMax, removeMsg);
}

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  // A thread message has no procedure to go to (observed under Wine: 0).
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  // The caller's own window, the usual case, is called straight away.
  if (wm::MessageQueue* own = wm::CurrentQueueIfAny()) {
    if (wm::Slot* slot = wm::FindOwnSlot(msg->hwnd, own)) {
      WNDPROC proc = slot->proc.load(std::memory_order_relaxed);
      if (proc != nullptr) return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    }
  }
  return wm::CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
