// Dead windows and reused handle values: the stand-in can hand a new window
// the exact handle of a dead one (the platform does so once the handle's
// generations have gone round), and no such window may ever reach the dead
// window's object.

#include <gtest/gtest.h>

#include "platform/host/window/WindowTesting.h"
#include "tests/framework/FrameworkFixture.h"

namespace {

using RouterReuseTest = FrameworkTest;

// The window the next creation returns carries `dead`'s handle value.
HWND CreateWithHandleOf(HWND dead, RecordingWindow& object) {
  EXPECT_TRUE(HostReuseWindowHandle(dead));
  return CreateWindowExW(0, g_appName, WSTR(""), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         g_hInstance, &object);
}

TEST_F(RouterReuseTest, RefusedWindowsHandleReachesOnlyTheNewObject) {
  RecordingWindow& refused = NewObject();
  refused.createResult = -1;
  // The refused window's handle is only seen by its object; learn it there.
  ASSERT_EQ(CreateWindowExW(0, g_appName, WSTR(""), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            g_hInstance, &refused),
            nullptr);
  HWND refusedHandle = refused.windowAtCreate;
  ASSERT_NE(refusedHandle, nullptr) << "OnCreate ran unbound";
  refused.calls.clear();

  RecordingWindow& live = NewObject();
  HWND window = CreateWithHandleOf(refusedHandle, live);
  ASSERT_EQ(window, refusedHandle);
  SendMessageW(window, WM_USER, 0, 0);
  EXPECT_TRUE(refused.calls.empty()) << "the dead window's object got the new window's messages";
  ASSERT_FALSE(live.calls.empty());
  EXPECT_EQ(live.calls[0].operation, "OnCreate") << "the new window was bound at its WM_CREATE";
  EXPECT_EQ(live.Messages().back(), static_cast<UINT>(WM_USER));
  DestroyWindow(window);
}

TEST_F(RouterReuseTest, DestroyedWindowsHandleReachesOnlyTheNewObject) {
  RecordingWindow& first = NewObject();
  HWND dead = CreateBound(first);
  ASSERT_TRUE(DestroyWindow(dead));
  first.calls.clear();

  RecordingWindow& second = NewObject();
  HWND window = CreateWithHandleOf(dead, second);
  ASSERT_EQ(window, dead);
  SendMessageW(window, WM_USER, 0, 0);
  EXPECT_TRUE(first.calls.empty());
  EXPECT_EQ(second.Messages().back(), static_cast<UINT>(WM_USER));
  DestroyWindow(window);
}

}  // namespace
