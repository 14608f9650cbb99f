// The stand-in's test controls, and what it does for threads that end.

#include <thread>

#include "platform/TestHeap.h"
#include "platform/host/window/WindowTesting.h"
#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

using HostControls = WindowTest;

TEST_F(HostControls, LiveWindowCountFollowsTheCallingThreadsWindows) {
  size_t before = HostLiveWindowCount();
  HWND first = CreateMessageOnly();
  HWND second = CreateMessageOnly();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(HostLiveWindowCount(), before + 2);

  size_t seenByOtherThread = 99;
  std::thread other([&] { seenByOtherThread = HostLiveWindowCount(); });
  other.join();
  EXPECT_EQ(seenByOtherThread, 0u);

  ASSERT_NE(DestroyWindow(first), FALSE);
  EXPECT_EQ(HostLiveWindowCount(), before + 1);
  ASSERT_NE(DestroyWindow(second), FALSE);
  EXPECT_EQ(HostLiveWindowCount(), before);
}

TEST_F(HostControls, ADeadHandleCanBeHandedOutAgainOnRequest) {
  HWND live = CreateMessageOnly();
  ASSERT_NE(live, nullptr);
  HWND dead = DeadWindow();
  EXPECT_FALSE(HostReuseWindowHandle(live));
  ASSERT_TRUE(HostReuseWindowHandle(dead));
  HWND reborn = CreateMessageOnly();
  EXPECT_EQ(reborn, dead);
  EXPECT_NE(IsWindow(reborn), FALSE);
  // Only the next creation was affected.
  HWND next = CreateMessageOnly();
  EXPECT_NE(next, dead);
  for (HWND window : {live, reborn, next}) {
    EXPECT_NE(DestroyWindow(window), FALSE);
  }
}

TEST_F(HostControls, HandleValuesComeBackOnlyWhenTheGenerationsWrap) {
  HWND first = DeadWindow();
  int reusedAfter = -1;
  for (int i = 0; i < 70000 && reusedAfter < 0; ++i) {
    HWND window = CreateMessageOnly();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(DestroyWindow(window), FALSE);
    if (window == first) reusedAfter = i;
  }
  // Observed under Wine: the value returned after 65533 further creations.
  EXPECT_EQ(reusedAfter, 65533);
}

TEST_F(HostControls, AnEndingThreadTakesItsWindowsAndMessagesAlong) {
  (void)DeadWindow();  // the window table exists before the baseline
  uint64_t baseline = TestHeapCounts().liveBlocks;
  HWND orphan = nullptr;
  std::thread other([&] {
    orphan = CreateWindowExW(0, className, WSTR(""), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             instance, nullptr);
    (void)PostMessageW(orphan, WM_USER, 0, 0);
  });
  other.join();
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(IsWindow(orphan), FALSE);
  EXPECT_EQ(TestHeapCounts().liveBlocks, baseline);
}

TEST_F(HostControls, ResetEmptiesTheThreadsWindowingState) {
  HWND window = CreateMessageOnly();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(PostMessageW(window, WM_USER, 0, 0), FALSE);
  PostQuitMessage(1);
  ACCEL entry = {FVIRTKEY, VK_F1, 1};
  HACCEL table = CreateAcceleratorTableW(&entry, 1);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(event, nullptr);

  HostResetWindowing();
  EXPECT_EQ(HostLiveWindowCount(), 0u);
  EXPECT_EQ(IsWindow(window), FALSE);
  MSG msg;
  EXPECT_EQ(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  EXPECT_EQ(DestroyAcceleratorTable(table), FALSE);
  EXPECT_EQ(CloseHandle(event), FALSE);
  // The fixture's class went too; register it again for TearDown.
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.cbWndExtra = kWindowExtra;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className;
  EXPECT_NE(RegisterClassW(&windowClass), 0);
}

}  // namespace
}  // namespace windowtest
