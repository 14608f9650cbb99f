// The stand-in's test controls, and what it does for threads that end.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/Heap.h"
#include "testing/Window.h"
#include "tests/common/HeadlessWindow.h"
#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

using HostControls = WindowTest;

TEST_F(HostControls, LiveWindowCountFollowsTheCallingThreadsWindows) {
  size_t before = TestWindowLiveCount();
  HWND first = CreateHeadless();
  HWND second = CreateHeadless();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TestWindowLiveCount(), before + 2);

  size_t seenByOtherThread = 99;
  std::thread other([&] { seenByOtherThread = TestWindowLiveCount(); });
  other.join();
  EXPECT_EQ(seenByOtherThread, 0u);

  ASSERT_NE(DestroyWindow(first), FALSE);
  EXPECT_EQ(TestWindowLiveCount(), before + 1);
  ASSERT_NE(DestroyWindow(second), FALSE);
  EXPECT_EQ(TestWindowLiveCount(), before);
}

// The armed failure hits one GetMessageW of the arming thread, takes
// nothing from the queue and leaves the record alone.
TEST_F(HostControls, GetMessageFailsOnceWhenArmed) {
  ASSERT_NE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 3, 0), FALSE);
  TestWindowFailNextGetMessage(ERROR_INVALID_WINDOW_HANDLE);
  BOOL otherThreadResult = 0;
  std::thread other([&] {
    (void)PostThreadMessageW(GetCurrentThreadId(), WM_USER, 4, 0);
    MSG message;
    otherThreadResult = GetMessageW(&message, /*hWnd=*/nullptr, 0, 0);
  });
  other.join();
  EXPECT_EQ(otherThreadResult, TRUE) << "another thread's GetMessageW is not armed";
  MSG message;
  message.wParam = 0xdead;
  SetLastError(0);
  EXPECT_EQ(GetMessageW(&message, /*hWnd=*/nullptr, 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(message.wParam, 0xdeadu) << "the record is left alone";
  EXPECT_EQ(GetMessageW(&message, /*hWnd=*/nullptr, 0, 0), TRUE) << "only once";
  EXPECT_EQ(message.wParam, 3u) << "the message stayed queued";
}

TEST_F(HostControls, ADeadHandleCanBeHandedOutAgainOnRequest) {
  HWND live = CreateHeadless();
  ASSERT_NE(live, nullptr);
  HWND dead = DeadWindow();
  EXPECT_FALSE(TestWindowReuseHandle(live));
  ASSERT_TRUE(TestWindowReuseHandle(dead));
  HWND reborn = CreateHeadless();
  EXPECT_EQ(reborn, dead);
  EXPECT_NE(IsWindow(reborn), FALSE);
  // Only the next creation was affected.
  HWND next = CreateHeadless();
  EXPECT_NE(next, dead);
  for (HWND window : {live, reborn, next}) {
    EXPECT_NE(DestroyWindow(window), FALSE);
  }
}

TEST_F(HostControls, HandleValuesComeBackOnlyWhenTheGenerationsWrap) {
  HWND first = DeadWindow();
  int reusedAfter = -1;
  for (int i = 0; i < 70000 && reusedAfter < 0; ++i) {
    HWND window = CreateHeadless();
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
    orphan = CreateHeadlessWindow(className, instance, nullptr);
    (void)PostMessageW(orphan, WM_USER, 0, 0);
  });
  other.join();
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(IsWindow(orphan), FALSE);
  EXPECT_EQ(TestHeapCounts().liveBlocks, baseline);
}

TEST_F(HostControls, AStaleHandleFailsTheCheckThatItsSlotsLiveHandlePasses) {
  // A handle is its slot's number under its generation: the next window
  // takes the freed slot with the next generation, and neither the dead
  // handle nor that next value named anything before it existed.
  HWND dead = DeadWindow();
  HWND next = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(dead) + 0x10000);
  SetLastError(0);
  EXPECT_EQ(PostMessageW(next, WM_USER, 0, 0), FALSE) << "a free slot's next handle passed";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(IsWindow(next), FALSE);
  HWND alive = CreateHeadless();
  ASSERT_EQ(alive, next);
  // The same slot, other generations; and the right generation with bits
  // above the handle's 32.
  const HWND stale[] = {
    dead,
    reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(next) + 0x10000),
#if UINTPTR_MAX > 0xFFFFFFFFu
    reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(next) | (uintptr_t{1} << 32)),
#endif
  };
  Log().clear();
  for (HWND handle : stale) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(handle));
    SetLastError(0);
    EXPECT_EQ(PostMessageW(handle, WM_USER, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageW(handle, kAnsweredMessage, 0, 0), 0);
    MSG forged = {};
    forged.hwnd = handle;
    forged.message = kAnsweredMessage;
    EXPECT_EQ(DispatchMessageW(&forged), 0);
    EXPECT_EQ(GetWindowLongPtrW(handle, 0), 0);
  }
  EXPECT_TRUE(Log().empty()) << "the live window received a stale handle's message";
  EXPECT_EQ(SendMessageW(alive, kAnsweredMessage, 0, 0), kAnswer);
  EXPECT_NE(DestroyWindow(alive), FALSE);
}

using HostControlsOnDesktop = DesktopWindowTest;

TEST_F(HostControlsOnDesktop, AnotherThreadsChildGoesWithItsParentAndItsMessagesToo) {
  // A child created by another thread belongs to that thread; destroying
  // the parent here frees it and, as the desktop does, drops what was
  // queued for it in that thread's queue.
  (void)DeadWindow();  // the window table exists before the baseline
  uint64_t baseline = TestHeapCounts().liveBlocks;
  HWND parent = CreateHeadless();
  ASSERT_NE(parent, nullptr);
  std::mutex lock;
  std::condition_variable changed;
  int step = 0;
  HWND child = nullptr;
  BOOL aliveAfter = TRUE;
  BOOL queuedAfter = TRUE;
  std::thread other([&] {
    child = CreateWindowExW(0, className, WSTR(""), WS_CHILD, 0, 0, 0, 0, parent, nullptr, instance,
                            nullptr);
    (void)PostMessageW(child, WM_USER + 1, 0, 0);
    {
      std::unique_lock<std::mutex> guard(lock);
      step = 1;
      changed.notify_all();
      changed.wait(guard, [&] { return step == 2; });
    }
    aliveAfter = IsWindow(child);
    MSG msg;
    queuedAfter = PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE);
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return step == 1; });
  }
  ASSERT_NE(child, nullptr);
  EXPECT_NE(DestroyWindow(parent), FALSE);
  EXPECT_EQ(IsWindow(child), FALSE);
  {
    std::lock_guard<std::mutex> guard(lock);
    step = 2;
    changed.notify_all();
  }
  other.join();
  EXPECT_EQ(aliveAfter, FALSE);
  EXPECT_EQ(queuedAfter, FALSE) << "a released window's message was still queued";
  EXPECT_EQ(TestHeapCounts().liveBlocks, baseline);
}

TEST_F(HostControls, ResetEmptiesTheThreadsWindowingState) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(PostMessageW(window, WM_USER, 0, 0), FALSE);
  PostQuitMessage(1);
  ACCEL entry = {FVIRTKEY, VK_F1, 1};
  HACCEL table = CreateAcceleratorTableW(&entry, 1);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(table, nullptr);
  ASSERT_NE(event, nullptr);

  TestWindowReset();
  EXPECT_EQ(TestWindowLiveCount(), 0u);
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
