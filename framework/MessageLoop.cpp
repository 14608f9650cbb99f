// The application's message loops: Run, PumpMessages and WaitWithMessages.

#include "framework/Application.h"
#include "framework/LoopGlobals.h"
#include "framework/MessageFilter.h"

namespace {

// The wait's wake mask: the input classes of Windows CE's QS_ALLINPUT (keys,
// mouse, posted and sent messages, timers, paint). The desktop accepts it.
constexpr DWORD kWakeMaskAllInput = 0x7F;
constexpr DWORD kInputArrived = WAIT_OBJECT_0 + 1;

}  // namespace

int32_t Application::Run(int32_t* keepRunning) {
  int32_t runForever = 1;
  if (keepRunning == nullptr) keepRunning = &runForever;

  // wParam 0 stands for "no message read" when the flag is already clear or
  // the first GetMessageW fails.
  MSG message = {};
  while (*keepRunning != 0) {
    if (GetMessageW(&message, /*hWnd=*/nullptr, 0, 0) != 1) break;
    do {
      FilterAndDispatch(&message, hAccelerators, hMainWindow);
    } while (PeekMessageW(&message, /*hWnd=*/nullptr, 0, 0, PM_REMOVE) != 0 &&
             message.message != WM_QUIT);
    (void)IdleLoop();
    if (message.message == WM_QUIT) break;
  }
  return static_cast<int32_t>(message.wParam);
}

void Application::PumpMessages() {
  MSG message;
  while (PeekMessageW(&message, /*hWnd=*/nullptr, 0, 0, PM_REMOVE) != 0) {
    FilterAndDispatch(&message, hAccelerators, g_hMainWindow);
  }
}

DWORD Application::WaitWithMessages(HANDLE handle, DWORD timeoutMs) {
  // The wait wakes only for input that arrived since the thread last looked
  // at its queue (CE and the desktop document this for flags 0): input
  // queued before the call, which an earlier look (IdleLoop's peek, for
  // one) may have seen, is pumped first, once the handle has had its turn.
  // No wait asks for input already seen, so what a pump leaves queued does
  // not end the next wait: only input that arrives after it does.
  MSG queued;
  if (PeekMessageW(&queued, /*hWnd=*/nullptr, 0, 0, PM_NOREMOVE) != 0) {
    DWORD result = MsgWaitForMultipleObjectsEx(1, &handle, /*dwMilliseconds=*/0, kWakeMaskAllInput,
                                               /*dwFlags=*/0);
    if (result != WAIT_TIMEOUT && result != kInputArrived) return result;
    PumpMessages();
  }
  for (;;) {
    DWORD result =
        MsgWaitForMultipleObjectsEx(1, &handle, timeoutMs, kWakeMaskAllInput, /*dwFlags=*/0);
    if (result != kInputArrived) return result;
    PumpMessages();
  }
}
