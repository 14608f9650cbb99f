// The message filter chain shared by Run and PumpMessages.

#include "framework/MessageFilter.h"

#include "framework/LoopGlobals.h"

// A message that the dialog or the accelerator table consumes stops there, so it is neither
// translated into characters nor dispatched; a null dialog or table skips its stage.
HWND g_hModelessDialog = nullptr;
HWND g_hMainWindow = nullptr;

void FilterAndDispatch(MSG* message, HACCEL accelerators, HWND acceleratorTarget) {
  if (g_hModelessDialog != nullptr && IsDialogMessageW(g_hModelessDialog, message) != 0) return;
  if (accelerators != nullptr &&
      TranslateAcceleratorW(acceleratorTarget, accelerators, message) != 0) {
    return;
  }
  (void)TranslateMessage(message);
  (void)DispatchMessageW(message);
}
