// A window's extra storage and attributes through the window-long calls.

#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;

using WindowLong = WindowTest;
// Windows CE refuses unaligned offsets and some attributes, and gives every
// window WS_CLIPCHILDREN (the stand-in's CE tests).
using WindowLongOnDesktop = DesktopWindowTest;

TEST_F(WindowLong, ExtraStorageStartsAtZeroAndSetReturnsThePreviousValue) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  for (int index = 0; index + 4 <= kWindowExtra; index += 4) {
    SCOPED_TRACE(index);
    SetLastError(kSentinelError);
    EXPECT_EQ(GetWindowLongW(window, index), 0);
    EXPECT_EQ(SetWindowLongW(window, index, 0x11110000 + index), 0);
    EXPECT_EQ(SetWindowLongW(window, index, 0x22220000 + index), 0x11110000 + index);
    EXPECT_EQ(GetWindowLongW(window, index), 0x22220000 + index);
    // Observed under Wine: success leaves the last error alone.
    EXPECT_EQ(GetLastError(), kSentinelError);
  }
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(WindowLong, IndexesOutsideTheStorageFail) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  // 8 bytes of storage: a 4-byte value fits at 0 to 4 (observed under Wine).
  const int badIndexes[] = {5, 6, kWindowExtra, -1, -100};
  for (int index : badIndexes) {
    SCOPED_TRACE(index);
    SetLastError(kSentinelError);
    EXPECT_EQ(GetWindowLongW(window, index), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    SetLastError(kSentinelError);
    EXPECT_EQ(SetWindowLongW(window, index, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  }
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(WindowLongOnDesktop, PointerSizedValuesNeedRoomForAPointer) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  const int indexes[] = {0, 1, 4, kWindowExtra - static_cast<int>(sizeof(LONG_PTR)) + 1};
  for (int index : indexes) {
    SCOPED_TRACE(index);
    bool fits = index + sizeof(LONG_PTR) <= static_cast<size_t>(kWindowExtra);
    SetLastError(kSentinelError);
    EXPECT_EQ(GetWindowLongPtrW(window, index), 0);
    EXPECT_EQ(GetLastError(), fits ? kSentinelError : static_cast<DWORD>(ERROR_INVALID_INDEX));
  }
  // A whole pointer written at 0 is read back whole, and its low half
  // through the 32-bit call.
  const LONG_PTR value =
      static_cast<LONG_PTR>(sizeof(LONG_PTR) == 8 ? 0x1122334455667788LL : 0x55667788);
  EXPECT_EQ(SetWindowLongPtrW(window, 0, value), 0);
  EXPECT_EQ(GetWindowLongPtrW(window, 0), value);
  EXPECT_EQ(GetWindowLongW(window, 0), static_cast<LONG>(0x55667788));
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(WindowLongOnDesktop, AttributesOfAHeadlessWindow) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  SetLastError(kSentinelError);
  // Observed under Wine: style 0 reads back with WS_CLIPSIBLINGS | WS_CAPTION.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)),
            static_cast<DWORD>(WS_CLIPSIBLINGS | WS_CAPTION));
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(RecordingProc));
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(instance));
  EXPECT_EQ(GetWindowLongW(window, GWL_ID), 0);
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 99), 0);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 99);
  EXPECT_EQ(GetLastError(), kSentinelError);

  if (sizeof(LONG_PTR) > sizeof(LONG)) {
    // Observed under Wine (64-bit): the 32-bit call cannot carry a pointer.
    SetLastError(kSentinelError);
    EXPECT_EQ(GetWindowLongW(window, GWLP_WNDPROC), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  }
  EXPECT_NE(DestroyWindow(window), FALSE);
}

int g_countingCalls = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ++g_countingCalls;
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(WindowLong, ReplacingTheProcedureRedirectsMessages) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  g_countingCalls = 0;
  WNDPROC counting = CountingProc;
  LONG_PTR previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting));
  EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(RecordingProc));
  Log().clear();
  EXPECT_EQ(SendMessageW(window, kAnsweredMessage, 0, 0), 0);
  EXPECT_EQ(g_countingCalls, 1);
  EXPECT_TRUE(Log().empty());
  EXPECT_NE(DestroyWindow(window), FALSE);
}

}  // namespace
}  // namespace windowtest
