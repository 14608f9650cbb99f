// Host stand-in: calling a window's procedure: dispatching a taken message
// and sending one.

#include "platform/host/window/WindowManager.h"

LRESULT wm::CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MessageQueue* queue = CurrentQueue();
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> guard(Lock());
    Window* record = FindWindowLocked(window);
    if (record == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (record->queue != queue) {
      // FIXME: sending to a window of another thread, which the platform
      // delivers while the sender waits, is not emulated.
      SetLastError(ERROR_NOT_SUPPORTED);
      return 0;
    }
    proc = record->proc;
  }
  if (proc == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return proc(window, message, wParam, lParam);
}

extern "C" LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return wm::CallWindowProcedure(window, message, wParam, lParam);
}

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* msg) {
  // A thread message has no procedure to go to (observed under Wine: 0).
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return wm::CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
