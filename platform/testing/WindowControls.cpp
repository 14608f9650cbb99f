// Test controls of the stand-in's window manager: readings, a failure to
// arm and a reset, over its internals (platform/host/window/WindowManager.h).

#include "testing/Window.h"

#include <string.h>

#include "platform/host/window/WindowManager.h"

size_t TestWindowLiveCount() {
  wm::MessageQueue* queue = wm::CurrentQueue();
  std::lock_guard<std::mutex> guard(wm::Lock());
  size_t count = 0;
  for (size_t i = 0; i < wm::WindowSlotCountLocked(); ++i) {
    // A slot can be empty, and the slots hold windows of other threads too, so both are checked
    // before counting.
    wm::Window* window = wm::WindowInSlotLocked(i);
    if (window != nullptr && window->queue == queue) ++count;
  }
  return count;
}

bool TestWindowReuseHandle(HWND deadWindow) {
  return wm::ReuseHandle(deadWindow);
}

void TestWindowFailNextGetMessage(DWORD lastError) {
  wm::MessageQueue* queue = wm::CurrentQueue();
  std::lock_guard<std::mutex> guard(wm::Lock());
  // Zero stands for no armed failure, the value TestWindowReset puts back, so lastError must be
  // nonzero.
  queue->getMessageFailure = lastError;
}

void TestWindowReset() {
  wm::MessageQueue* queue = wm::CurrentQueue();
  memset(queue->keyState, 0, sizeof(queue->keyState));
  std::lock_guard<std::mutex> guard(wm::Lock());
  queue->getMessageFailure = 0;
  for (size_t i = 0; i < wm::WindowSlotCountLocked(); ++i) {
    wm::Window* window = wm::WindowInSlotLocked(i);
    if (window != nullptr && window->queue == queue) wm::FreeWindowLocked(window);
  }
  wm::ClearQueueLocked(queue);
  // Comes after the windows are freed, since a class that still has windows stays; another
  // thread's window thus keeps its class.
  wm::UnregisterAllClassesLocked();
  // Neither this nor the next call takes a queue, so other threads lose their tables and events
  // too.
  wm::DropAllAcceleratorTablesLocked();
  wm::DropAllEventsLocked();
}
