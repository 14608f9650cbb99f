// HeadlessWindow: bound to a window, its five handlers answer as a window
// with no object does (the platform's default procedure), and only its
// WindowProc is the program's.

#include "framework/HeadlessWindow.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/common/HeadlessWindow.h"
#include "tests/framework/FrameworkFixture.h"

namespace {

using HeadlessWindowTest = FrameworkTest;

class EchoWindow : public HeadlessWindow {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER) return 23;
    return DefWindowProcW(hWindow, message, wParam, lParam);
  }
};

struct RoutedMessage {
  const char* name;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The messages the router hands to the five handlers, WM_CREATE aside.
// `header` stands for WM_NOTIFY's record (its window, control and code).
std::vector<RoutedMessage> HandlerMessages(uintptr_t* header) {
  return {
      {"WM_TIMER", WM_TIMER, 5, 0},
      {"WM_NOTIFY", WM_NOTIFY, 3, reinterpret_cast<LPARAM>(header)},
      {"WM_COMMAND", WM_COMMAND, 40001, 0},
      {"WM_INITMENUPOPUP", WM_INITMENUPOPUP, 0, 2},
  };
}

TEST_F(HeadlessWindowTest, AcceptsItsWindowAndAnswersAsTheDefaultProcedure) {
  EchoWindow object;
  HWND window = CreateHeadlessWindow(g_appName, g_hInstance, &object);
  ASSERT_NE(window, nullptr) << "OnCreate's default accepts the window";
  EXPECT_EQ(object.hWindow, window);
  // WM_NOTIFY's record: the window, the control and the code.
  uintptr_t header[3] = {reinterpret_cast<uintptr_t>(window), 3, 0};
  for (const RoutedMessage& m : HandlerMessages(header)) {
    SCOPED_TRACE(m.name);
    LRESULT expected = DefWindowProcW(window, m.message, m.wParam, m.lParam);
    EXPECT_EQ(SendMessageW(window, m.message, m.wParam, m.lParam), expected);
  }
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 23) << "the program's WindowProc";
  EXPECT_NE(DestroyWindow(window), 0);
  EXPECT_EQ(object.hWindow, nullptr);
}

}  // namespace
