// The router's one-entry cache, counted at the platform boundary: a message
// for the window looked up last reads no window storage.

#include <gtest/gtest.h>

#include "platform/recording/CallRecorder.h"
#include "tests/framework/FrameworkFixture.h"

namespace {

using RouterCallsTest = FrameworkTest;

// Adds up both calls that can read a window's slot, so the count holds whichever one the build
// uses for pointer-sized values. It covers the calls recorded since StartRecordingCalls.
size_t SlotReads() {
  return CountRecordedCalls(PlatformCall::GetWindowLongW) +
         CountRecordedCalls(PlatformCall::GetWindowLongPtrW);
}

TEST_F(RouterCallsTest, WindowClassRecord) {
  ASSERT_NE(UnregisterClassW(g_appName, g_hInstance), 0);
  StartRecordingCalls();
  EXPECT_NE(TheApp().RegisterWindowClass(), 0u);
  std::vector<CallRecord> calls = StopRecordingCalls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].call, PlatformCall::RegisterClassW);
  const WNDCLASSW& record = calls[0].windowClass;
  EXPECT_EQ(record.style, static_cast<UINT>(CS_DBLCLKS));
  EXPECT_EQ(record.lpfnWndProc, &RouterWindowProc);
  EXPECT_EQ(record.cbClsExtra, 0);
  // The slot holds what the platform's window-long calls read: 4 bytes on
  // 32-bit (GetWindowLongW), a LONG_PTR on 64-bit (GetWindowLongPtrW).
  EXPECT_EQ(record.cbWndExtra, static_cast<int>(sizeof(LONG_PTR)));
  EXPECT_EQ(record.hInstance, g_hInstance);
  EXPECT_EQ(record.hIcon, nullptr);
  EXPECT_EQ(record.hCursor, nullptr);
  // System colour index COLOR_WINDOW (5) with SYS_COLOR_INDEX_FLAG.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(record.hbrBackground), 0x40000005u);
  EXPECT_EQ(record.lpszMenuName, nullptr);
  EXPECT_EQ(calls[0].text, u"Wrenfield");
}

TEST_F(RouterCallsTest, CacheHitReadsNoStorage) {
  RecordingWindow& object = NewObject();
  RecordingWindow& other = NewObject();
  HWND window = CreateBound(object);
  HWND otherWindow = CreateBound(other);  // the cache holds this one now
  (void)otherWindow;
  StartRecordingCalls();
  SendMessageW(window, WM_USER, 0, 0);
  EXPECT_EQ(SlotReads(), 1u) << "a miss reads the slot once";
  for (int i = 0; i < 3; ++i) SendMessageW(window, WM_USER, 0, 0);
  EXPECT_EQ(SlotReads(), 1u) << "hits read nothing";
  StopRecordingCalls();
  EXPECT_EQ(object.Messages().size(), 4u);
}

TEST_F(RouterCallsTest, AlternatingWindowsMissEveryTime) {
  RecordingWindow& first = NewObject();
  RecordingWindow& second = NewObject();
  HWND a = CreateBound(first);
  HWND b = CreateBound(second);
  StartRecordingCalls();
  for (int i = 0; i < 3; ++i) {
    SendMessageW(a, WM_USER, 0, 0);
    SendMessageW(b, WM_USER, 0, 0);
  }
  // The single entry is replaced at each switch of window, so 3 rounds of 2 sends make 6 reads.
  EXPECT_EQ(SlotReads(), 6u);
  StopRecordingCalls();
}

TEST_F(RouterCallsTest, UnboundWindowIsCachedWithNoObject) {
  // A window whose slot holds 0, from a class of its own, routed by hand.
  HWND window = CreateByHand();
  ASSERT_NE(window, nullptr);
  StartRecordingCalls();
  // The window's own procedure is DefWindowProcW, so the router is called directly.
  RouterWindowProc(window, WM_USER, 0, 0);
  RouterWindowProc(window, WM_USER + 1, 0, 0);
  std::vector<CallRecord> calls = StopRecordingCalls();
  size_t reads = 0;
  std::vector<UINT> defaults;
  for (const CallRecord& call : calls) {
    if (call.call == PlatformCall::GetWindowLongW || call.call == PlatformCall::GetWindowLongPtrW) {
      ++reads;
    }
    if (call.call == PlatformCall::DefWindowProcW) defaults.push_back(call.message);
  }
  // Having no object is a cached answer too; if a null object counted as a miss, there would be 2
  // reads.
  EXPECT_EQ(reads, 1u) << "the second message hits the cache";
  // Without an object, both messages still go on to the default procedure, in order.
  EXPECT_EQ(defaults, (std::vector<UINT>{WM_USER, WM_USER + 1}));
}

}  // namespace
