// Host stand-in: posting messages to a window's queue or a thread's, and
// the quit request.

#include "platform/host/window/WindowManager.h"

extern "C" BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::Window* target = wm::FindWindowLocked(window);
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!wm::AppendLocked(target->queue, window, message, wParam, lParam)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
  // The caller's own queue exists once it posts to itself.
  if (threadId == GetCurrentThreadId()) (void)wm::CurrentQueue();
  std::lock_guard<std::mutex> guard(wm::Lock());
  wm::MessageQueue* queue = wm::FindQueueLocked(threadId);
  if (queue == nullptr) {
    // A thread without a queue, or no such thread (observed under Wine:
    // ERROR_INVALID_PARAMETER).
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!wm::AppendLocked(queue, nullptr, message, wParam, lParam)) {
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
}
