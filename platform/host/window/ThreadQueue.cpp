// Host stand-in: each thread's queue of posted messages: its creation and
// end, its thread identifier, and what is added to it, dropped from it and
// held in it.

#include <string.h>
#include <time.h>

#include <atomic>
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
// its messages and its windows with it.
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
      if (window != nullptr && window->queue == &queue) wm::FreeWindowLocked(window);
    }
  }
  QueueHolder(const QueueHolder&) = delete;
  QueueHolder& operator=(const QueueHolder&) = delete;
};
thread_local QueueHolder t_queue;

}  // namespace

wm::MessageQueue* wm::CurrentQueue() {
  return &t_queue.queue;
}

wm::MessageQueue* wm::FindQueueLocked(DWORD threadId) {
  for (MessageQueue* queue = g_queues; queue != nullptr; queue = queue->nextQueue) {
    if (queue->threadId == threadId) return queue;
  }
  return nullptr;
}

bool wm::AppendLocked(MessageQueue* queue, HWND window, UINT message, WPARAM wParam,
                      LPARAM lParam) {
  PostedMessage* record = new (std::nothrow) PostedMessage;
  if (record == nullptr) return false;
  record->next = nullptr;
  record->msg.hwnd = window;
  record->msg.message = message;
  record->msg.wParam = wParam;
  record->msg.lParam = lParam;
  record->msg.time = TickCount();
  // The stand-in has no pointer: messages carry the screen origin.
  record->msg.pt.x = 0;
  record->msg.pt.y = 0;
  if (queue->tail == nullptr) {
    queue->head = record;
  } else {
    queue->tail->next = record;
  }
  queue->tail = record;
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
  bool any = queue->head != nullptr || queue->quitPending;
  return any ? static_cast<DWORD>(QS_POSTMESSAGE) : 0u;
}

DWORD wm::TickCount() {
  timespec now;
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

extern "C" DWORD WINAPI GetCurrentThreadId(void) {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}
