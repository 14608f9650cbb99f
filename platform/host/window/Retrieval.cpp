// Host stand-in: taking messages from the calling thread's queue with the
// platform's filters and quit rule (GetMessageW, PeekMessageW).

#include <string.h>

#include "platform/host/window/WindowManager.h"

namespace {

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  if (filterMin <= filterMax) return message >= filterMin && message <= filterMax;
  return message >= filterMin || message <= filterMax;
}

// A window filter of -1 asks for thread messages only; null for everything.
const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

bool MatchesWindowLocked(HWND message, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == kThreadMessagesOnly) return message == nullptr;
  return message != nullptr && wm::IsSelfOrDescendantLocked(filter, message);
}

// A window filter must name a live window (observed under Wine:
// GetMessageW gives -1 and PeekMessageW FALSE, both with
// ERROR_INVALID_WINDOW_HANDLE).
bool ValidFilterLocked(HWND filter) {
  return filter == nullptr || filter == kThreadMessagesOnly ||
         wm::FindWindowLocked(filter) != nullptr;
}

enum class Removal { Keep, Remove };

// Looks for the first posted message that passes the filters, else for a
// pending quit. Fills `msg` only when something is found. Looking makes what
// is in the queue old news for MsgWaitForMultipleObjectsEx (observed under
// Wine, PM_NOREMOVE included).
bool TakeLocked(wm::MessageQueue* queue, HWND filter, UINT filterMin, UINT filterMax,
                Removal removal, MSG* msg) {
  queue->newInput = 0;
  wm::PostedMessage* previous = nullptr;
  for (wm::PostedMessage* node = queue->head; node != nullptr; previous = node, node = node->next) {
    if (!MatchesWindowLocked(node->msg.hwnd, filter) ||
        !InRange(node->msg.message, filterMin, filterMax)) {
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

}  // namespace

extern "C" BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  std::unique_lock<std::mutex> lock(wm::Lock());
  if (queue->getMessageFailure != 0) {
    SetLastError(queue->getMessageFailure);
    queue->getMessageFailure = 0;
    return -1;
  }
  for (;;) {
    if (!ValidFilterLocked(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    if (TakeLocked(queue, window, filterMin, filterMax, Removal::Remove, msg)) {
      return msg->message == WM_QUIT ? FALSE : TRUE;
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
  Removal removal = (removeMsg & PM_REMOVE) != 0 ? Removal::Remove : Removal::Keep;
  return TakeLocked(queue, window, filterMin, filterMax, removal, msg) ? TRUE : FALSE;
}
