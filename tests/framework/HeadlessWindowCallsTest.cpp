// HeadlessWindow at the platform boundary: each of its five handlers passes
// its message to DefWindowProcW for its own window, as the router does for
// a window with no object.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/HeadlessWindow.h"
#include "platform/recording/CallRecorder.h"
#include "tests/common/HeadlessWindow.h"
#include "tests/framework/FrameworkFixture.h"

namespace {

using HeadlessWindowCallsTest = FrameworkTest;

class QuietWindow : public HeadlessWindow {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    return DefWindowProcW(hWindow, message, wParam, lParam);
  }
};

TEST_F(HeadlessWindowCallsTest, EachHandlerPassesItsMessageToTheDefaultProcedure) {
  QuietWindow object;
  StartRecordingCalls();
  HWND window = CreateHeadlessWindow(g_appName, g_hInstance, &object);
  ASSERT_NE(window, nullptr);
  // WM_NOTIFY's record: the window, the control and the code.
  uintptr_t header[3] = {reinterpret_cast<uintptr_t>(window), 3, 0};
  SendMessageW(window, WM_TIMER, 5, 0);
  SendMessageW(window, WM_NOTIFY, 3, reinterpret_cast<LPARAM>(header));
  SendMessageW(window, WM_COMMAND, 40001, 0);
  SendMessageW(window, WM_INITMENUPOPUP, 0, 2);
  std::vector<CallRecord> calls = StopRecordingCalls();
  const std::vector<UINT> handled = {WM_CREATE, WM_TIMER, WM_NOTIFY, WM_COMMAND, WM_INITMENUPOPUP};
  // The desktop's creation messages before WM_CREATE reach the default
  // procedure too (the window is not bound yet): only the five count here.
  std::vector<UINT> defaults;
  for (const CallRecord& call : calls) {
    bool isHandled = std::find(handled.begin(), handled.end(), call.message) != handled.end();
    if (call.call == PlatformCall::DefWindowProcW && call.window == window && isHandled) {
      defaults.push_back(call.message);
    }
  }
  EXPECT_EQ(defaults, handled);
  EXPECT_NE(DestroyWindow(window), 0);
}

}  // namespace
