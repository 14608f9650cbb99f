// Dead windows and reused handle values: the stand-in can hand a new window
// the exact handle of a dead one (the platform does so once the handle's
// generations have gone round), and no such window may ever reach the dead
// window's object.

#include <gtest/gtest.h>

#include "testing/Window.h"
#include "tests/common/HeadlessWindow.h"
#include "tests/framework/FrameworkFixture.h"

namespace {

using RouterReuseTest = FrameworkTest;

// The window the next creation returns carries `dead`'s handle value.
HWND CreateWithHandleOf(HWND dead, RecordingWindow& object) {
  EXPECT_TRUE(TestWindowReuseHandle(dead));
  return CreateHeadlessWindow(g_appName, g_hInstance, &object);
}

TEST_F(RouterReuseTest, RefusedWindowsHandleReachesOnlyTheNewObject) {
  RecordingWindow& refused = NewObject();
  refused.createResult = -1;
  // The refused window's handle is only seen by its object; learn it there.
  HWND refusedHandle = nullptr;
  refused.onCreate = [&](RecordingWindow& self) { refusedHandle = self.hWindow; };
  ASSERT_EQ(CreateHeadlessWindow(g_appName, g_hInstance, &refused), nullptr);
  ASSERT_NE(refusedHandle, nullptr) << "OnCreate ran while the window was bound";
  EXPECT_EQ(refused.calls.size(), 1u) << "a message reached the object after its refusal";
  refused.calls.clear();
  refused.onCreate = nullptr;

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
