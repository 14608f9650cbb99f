// Idle processing: offered in steps while the queue stays empty.

#include "framework/Application.h"
#include "framework/Globals.h"

int32_t Application::IdleLoop() {
  MSG message;
  int32_t count = 0;
  for (;;) {
    BOOL waiting = PeekMessageW(&message, /*hWnd=*/nullptr, 0, 0, PM_NOREMOVE);
    if (waiting != 0) return waiting;
    int32_t more = OnIdle(count);
    ++count;
    if (more == 0) return 0;
  }
}

int32_t Application::OnIdle(int32_t /*idleCount*/) {
  g_deferredDeletes.Clear();
  return 0;
}
