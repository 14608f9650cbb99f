// Host stand-in: one message queue per thread, posting (from any thread),
// retrieval with the platform's filters and quit rule, and dispatch.

#include <string.h>

#include <atomic>
#include <chrono>
#include <new>

#include "platform/host/window/WindowManager.h"

namespace {

wm::MessageQueue* g_queues = nullptr;  // every thread's queue, under the lock

// Thread identifiers are multiples of 4 from a platform-like start, given
// out the first time a thread asks.
std::atomic<DWORD> g_nextThreadId{0x20};
thread_local DWORD t_threadId = 0;

// The thread's queue lives in the thread's own storage: it is created on
// first use without an allocation and unhooked when the thread ends, taking
// its messages and windows with it.
struct QueueHolder {
  wm::MessageQueue queue;
  QueueHolder() {
    memset(&queue, 0, sizeof(queue));
    queue.threadId = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(wm::Lock());
    queue.nextQueue = g_queues;
    g_queues = &queue;
  }
  ~QueueHolder() {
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
  QueueHolder(const QueueHolder&) = delete;
  QueueHolder& operator=(const QueueHolder&) = delete;
};
thread_local QueueHolder t_queue;

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  if (filterMin <= filterMax) return message >= filterMin && message <= filterMax;
  return message >= filterMin || message <= filterMax;
}

// A window filter of -1 asks for thread messages only; null for everything.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

bool MatchesWindow(HWND message, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == kThreadMessagesOnly) return message == nullptr;
  return message != nullptr && wm::IsSelfOrDescendantLocked(filter, message);
}

enum class Removal { Keep, Remove };

// Looks for the first posted message that passes the filters, else for a
// pending quit. Fills `msg` only when something is found.
bool TakeLocked(wm::MessageQueue* queue, HWND filter, UINT filterMin, UINT filterMax,
                Removal removal, MSG* msg) {
  wm::PostedMessage* previous = nullptr;
  for (wm::PostedMessage* node = queue->head; node != nullptr; previous = node, node = node->next) {
    if (!MatchesWindow(node->msg.hwnd, filter) || !InRange(node->msg.message, filterMin, filterMax)) {
      continue;
    }
    *msg = node->msg;
    if (removal == Removal::Remove) {
      if (previous == nullptr) {
        queue->head = node->next;
      } else {
        previous->next = node->next;
      }
      if (queue->tail == node) queue->tail = previous;
      delete node;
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
  if (filter == nullptr || filter == kThreadMessagesOnly) return true;
  return wm::FindWindowLocked(filter) != nullptr;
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
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  return static_cast<DWORD>(static_cast<uint64_t>(ms));
}

wm::MessageQueue* wm::CurrentQueue() { return &t_queue.queue; }

wm::MessageQueue* wm::FindQueueLocked(DWORD threadId) {
  for (MessageQueue* queue = g_queues; queue != nullptr; queue = queue->nextQueue) {
    if (queue->threadId == threadId) return queue;
  }
  return nullptr;
}

bool wm::PostLocked(MessageQueue* queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  PostedMessage* node = new (std::nothrow) PostedMessage();
  if (node == nullptr) return false;
  node->next = nullptr;
  node->msg.hwnd = window;
  node->msg.message = message;
  node->msg.wParam = wParam;
  node->msg.lParam = lParam;
  node->msg.time = TickCount();
  // The stand-in has no pointer: messages carry the screen origin.
  node->msg.pt.x = 0;
  node->msg.pt.y = 0;
  if (queue->tail == nullptr) {
    queue->head = node;
  } else {
    queue->tail->next = node;
  }
  queue->tail = node;
  queue->newInput |= QS_POSTMESSAGE;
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
      delete node;
    } else {
      queue->tail = node;
      link = &node->next;
    }
  }
}

void wm::ClearQueueLocked(MessageQueue* queue) {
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

DWORD wm::QueueStatusLocked(const MessageQueue* queue) {
  return queue->head != nullptr || queue->quitPending ? static_cast<DWORD>(QS_POSTMESSAGE) : 0u;
}

extern "C" DWORD WINAPI GetCurrentThreadId(void) {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}

extern "C" BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* target = wm::FindWindowLocked(window);
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!wm::PostLocked(target->queue, window, message, wParam, lParam)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  if (threadId == GetCurrentThreadId()) (void)wm::CurrentQueue();  // make sure it exists
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::MessageQueue* queue = wm::FindQueueLocked(threadId);
  if (queue == nullptr) {
    // A thread without a queue, or no such thread (observed under Wine:
    // ERROR_INVALID_PARAMETER).
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!wm::PostLocked(queue, nullptr, message, wParam, lParam)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

extern "C" void WINAPI PostQuitMessage(int exitCode) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  std::lock_guard<std::mutex> guard(wm::Lock());
  queue->quitPending = true;
  queue->quitCode = exitCode;
  // The quit flag wakes a wait for posted messages (observed under Wine).
  queue->newInput |= QS_POSTMESSAGE;
  wm::Changed().notify_all();
}

extern "C" BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  std::unique_lock<std::mutex> lock(wm::Lock());
  for (;;) {
    if (!ValidFilterLocked(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    queue->newInput = 0;
    MSG found;
    if (TakeLocked(queue, window, filterMin, filterMax, Removal::Remove, &found)) {
      *msg = found;
      return found.message == WM_QUIT ? FALSE : TRUE;
    }
    wm::Changed().wait(lock);
  }
}

extern "C" BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax,
                                    UINT removeMsg) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  std::lock_guard<std::mutex> guard(wm::Lock());
  if (!ValidFilterLocked(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Looking at the queue makes what is in it old news for
  // MsgWaitForMultipleObjectsEx (observed under Wine, PM_NOREMOVE included).
  queue->newInput = 0;
  MSG found;
  Removal removal = (removeMsg & PM_REMOVE) != 0 ? Removal::Remove : Removal::Keep;
  if (!TakeLocked(queue, window, filterMin, filterMax, removal, &found)) return FALSE;
  *msg = found;
  return TRUE;
}

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  // A thread message has no procedure to go to (observed under Wine: 0).
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return wm::CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
