// The router: binding at WM_CREATE, the dispatch table, unbinding at
// WM_DESTROY, and windows without an object.

#include <gtest/gtest.h>

#include "framework/Router.h"
#include "framework/WindowSlot.h"
#include "tests/common/HeadlessWindow.h"
#include "tests/framework/FrameworkFixture.h"

namespace {

using RouterTest = FrameworkTest;

TEST_F(RouterTest, CreateBindsObjectToWindow) {
  RecordingWindow& object = NewObject();
  const CREATESTRUCTW* seen = nullptr;
  HWND window = CreateHeadlessWindow(g_appName, g_hInstance, &object);
  ASSERT_NE(window, nullptr);
  ASSERT_FALSE(object.calls.empty());
  EXPECT_EQ(object.calls[0].operation, "OnCreate") << "WM_CREATE reaches OnCreate first";
  seen = reinterpret_cast<const CREATESTRUCTW*>(object.calls[0].second);
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(object.hWindow, window);
  EXPECT_EQ(ReadWindowSlot(window), &object);
  DestroyWindow(window);
}

TEST_F(RouterTest, OnCreateResultAnswersCreate) {
  struct Case {
    const char* name;
    LRESULT createResult;
    bool created;
  };
  constexpr Case cases[] = {
      {"0 accepts", 0, true}, {"1 accepts", 1, true}, {"-1 refuses", -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWindow& object = NewObject();
    object.createResult = c.createResult;
    HWND window = CreateHeadlessWindow(g_appName, g_hInstance, &object);
    EXPECT_EQ(window != nullptr, c.created);
    if (window != nullptr) DestroyWindow(window);
  }
}

// Called by hand, the router's own answer to WM_CREATE shows: OnCreate's
// result, whatever it is, not only an accept or a refusal.
TEST_F(RouterTest, CreateAnswersOnCreateResultUnchanged) {
  constexpr LRESULT kResults[] = {5, -2, 0, 1, 0x7FFFFFFF};
  for (LRESULT result : kResults) {
    SCOPED_TRACE(result);
    RecordingWindow& object = NewObject();
    object.createResult = result;
    HWND window = CreateByHand();
    ASSERT_NE(window, nullptr);
    CREATESTRUCTW createStruct = {};
    createStruct.lpCreateParams = &object;
    EXPECT_EQ(RouterWindowProc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&createStruct)),
              result);
    EXPECT_EQ(object.hWindow, window) << "bound whatever OnCreate answered";
  }
}

// A window of the class carries exactly the platform's LONG_PTR of
// storage: its last 32 bits can be read, nothing behind them.
TEST_F(RouterTest, WindowStorageIsOneLongPtr) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  ASSERT_NE(window, nullptr);
  constexpr int kSlotBytes = static_cast<int>(sizeof(LONG_PTR));
  SetLastError(0);
  (void)GetWindowLongW(window, kSlotBytes - 4);
  EXPECT_EQ(GetLastError(), 0u) << "the slot's last 32 bits are there";
  EXPECT_EQ(GetWindowLongW(window, kSlotBytes), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << "storage past the slot";
}

// A second WM_CREATE on a bound window is an ordinary message: the object in its creation record
// is ignored and the first binding stays.
TEST_F(RouterTest, CreateOnBoundWindowGoesToWindowProc) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  RecordingWindow& other = NewObject();
  CREATESTRUCTW createStruct = {};
  createStruct.lpCreateParams = &other;
  // 17 is neither 0 nor -1, so it can only be WindowProc's result passed through.
  object.windowProcResult = 17;
  EXPECT_EQ(SendMessageW(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&createStruct)), 17);
  EXPECT_EQ(object.calls, (std::vector<RoutedCall>{{"WindowProc", WM_CREATE, 0,
                                                    reinterpret_cast<LPARAM>(&createStruct)}}));
  EXPECT_TRUE(other.calls.empty());
  EXPECT_EQ(other.hWindow, nullptr) << "nothing new is bound";
  EXPECT_EQ(ReadWindowSlot(window), &object);
}

// One bound window takes each row's message in turn. The whole call list is compared, so an extra
// call fails a row just as a missing one does.
TEST_F(RouterTest, DispatchTable) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Operation, message, then the two arguments. The message is filled in for WindowProc only and
    // is 0 for the named operations. WM_TIMER's 0x77 is dropped, and WM_INITMENUPOPUP's 0x00010003
    // arrives as 3, its low word.
    RoutedCall expected;
    LRESULT expectedResult;
  };
  // Operations answer 99 where they have a result, so a result of 0 shows
  // the router's own answer.
  const Case cases[] = {
      {"WM_COMMAND 0x10000001 with no control stands for command 1",
       WM_COMMAND,
       0x10000001,
       0,
       {"OnCommand", 0, 1, 0},
       0},
      {"WM_COMMAND 0x10000001 from a control passes unchanged",
       WM_COMMAND,
       0x10000001,
       0x55,
       {"OnCommand", 0, 0x10000001, 0x55},
       0},
      {"WM_COMMAND other passes unchanged",
       WM_COMMAND,
       0x20005,
       0,
       {"OnCommand", 0, 0x20005, 0},
       0},
      {"WM_TIMER", WM_TIMER, 12, 0x77, {"OnTimer", 0, 12, 0}, 0},
      {"WM_NOTIFY returns OnNotify's result", WM_NOTIFY, 3, 0x1234, {"OnNotify", 0, 3, 0x1234}, 99},
      {"WM_INITMENUPOPUP takes the low word as position",
       WM_INITMENUPOPUP,
       0x88,
       0x00010003,
       {"OnInitMenuPopup", 0, 0x88, 3},
       0},
      {"other messages reach WindowProc", WM_USER + 5, 6, 7, {"WindowProc", WM_USER + 5, 6, 7}, 99},
  };
  RecordingWindow& object = NewObject();
  object.notifyResult = 99;
  object.windowProcResult = 99;
  HWND window = CreateBound(object);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous row's call, since each row expects a list of exactly one.
    object.calls.clear();
    EXPECT_EQ(SendMessageW(window, c.message, c.wParam, c.lParam), c.expectedResult);
    EXPECT_EQ(object.calls, std::vector<RoutedCall>{c.expected});
  }
}

TEST_F(RouterTest, DestroyUnbindsAfterWindowProcSawIt) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  bool boundDuringDestroy = false;
  object.windowProcResult = 55;
  object.onMessage = [&](RecordingWindow& self, UINT message, WPARAM, LPARAM) {
    if (message == WM_DESTROY) {
      boundDuringDestroy = self.hWindow == window && ReadWindowSlot(window) == &self;
    }
  };
  EXPECT_EQ(RouterWindowProc(window, WM_DESTROY, 0, 0), 0) << "the router answers 0";
  EXPECT_TRUE(boundDuringDestroy);
  EXPECT_EQ(object.hWindow, nullptr);
  EXPECT_EQ(ReadWindowSlot(window), nullptr);
  // Later messages go to DefWindowProcW, not to the object, for the window
  // and for no window at all.
  object.calls.clear();
  SendMessageW(window, WM_USER, 0, 0);
  (void)RouterWindowProc(window, WM_USER + 1, 0, 0);
  (void)RouterWindowProc(nullptr, WM_USER + 2, 0, 0);
  EXPECT_TRUE(object.calls.empty());
}

TEST_F(RouterTest, DestroyWindowReachesObjectThenUnbinds) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  ASSERT_TRUE(DestroyWindow(window));
  EXPECT_EQ(object.Messages(), std::vector<UINT>{WM_DESTROY})
      << "WM_NCDESTROY comes after the unbinding and goes to DefWindowProcW";
  EXPECT_EQ(object.hWindow, nullptr);
  // Whatever the look-ups after the unbinding left behind, a call for the
  // dead window or for none reaches the object no more.
  object.calls.clear();
  (void)RouterWindowProc(window, WM_USER, 0, 0);
  (void)RouterWindowProc(nullptr, WM_USER, 0, 0);
  EXPECT_TRUE(object.calls.empty());
}

TEST_F(RouterTest, RefusedWindowNeverRoutesToItsObjectAgain) {
  // What the platform sends a refused window differs (the desktop sends
  // WM_NCDESTROY, CE nothing), so the binding ends at the refusal itself.
  RecordingWindow& refused = NewObject();
  refused.createResult = -1;
  HWND none = CreateHeadlessWindow(g_appName, g_hInstance, &refused);
  ASSERT_EQ(none, nullptr);
  EXPECT_EQ(refused.hWindow, nullptr);
  ASSERT_FALSE(refused.calls.empty());
  EXPECT_EQ(refused.calls.back().operation, "OnCreate") << "a message reached it after its refusal";
  refused.calls.clear();
  (void)RouterWindowProc(nullptr, WM_USER, 0, 0);
  EXPECT_TRUE(refused.calls.empty()) << "a call for no window reached the refused window's object";

  // Later windows, whatever handle they get, reach their own objects only.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    refused.calls.clear();
    RecordingWindow& live = NewObject();
    HWND window = CreateBound(live);
    SendMessageW(window, WM_USER, 1, 2);
    EXPECT_EQ(live.Messages(), std::vector<UINT>{WM_USER});
    EXPECT_TRUE(refused.calls.empty());
    DestroyWindow(window);
  }
}

TEST_F(RouterTest, UnboundWindowGetsDefaultProcessing) {
  // A window of another class whose storage holds 0, routed by hand.
  HWND window = CreateByHand();
  ASSERT_NE(window, nullptr);
  // A bound window looked up just before must not lend it its object.
  RecordingWindow& bound = NewObject();
  HWND boundWindow = CreateBound(bound);
  const UINT messages[] = {WM_USER, WM_COMMAND, WM_DESTROY, WM_NULL};
  for (UINT message : messages) {
    SCOPED_TRACE(message);
    SendMessageW(boundWindow, WM_USER + 9, 0, 0);
    bound.calls.clear();
    EXPECT_EQ(RouterWindowProc(window, message, 0, 0), DefWindowProcW(window, message, 0, 0));
    EXPECT_EQ(RouterWindowProc(window, message, 0, 0), DefWindowProcW(window, message, 0, 0))
        << "a second look-up, from the cache, finds no object either";
    EXPECT_TRUE(bound.calls.empty()) << "the unbound window's message reached another object";
  }
  // A message whose default answer is not 0: WM_NCCREATE with a creation
  // record is accepted (TRUE).
  CREATESTRUCTW create = {};
  create.lpszName = WSTR("");
  create.lpszClass = kPlainClass;
  LPARAM record = reinterpret_cast<LPARAM>(&create);
  LRESULT byDefault = DefWindowProcW(window, WM_NCCREATE, 0, record);
  EXPECT_NE(byDefault, 0);
  EXPECT_EQ(RouterWindowProc(window, WM_NCCREATE, 0, record), byDefault)
      << "the default answer is returned unchanged";
}

TEST_F(RouterTest, NullCreationParameterRefusesWindow) {
  HWND window = CreateHeadlessWindow(g_appName, g_hInstance, nullptr);
  EXPECT_EQ(window, nullptr) << "there is no object to bind";
}

TEST_F(RouterTest, NestedMessagesReachTheirOwnObjects) {
  RecordingWindow& outer = NewObject();
  RecordingWindow& inner = NewObject();
  HWND outerWindow = CreateBound(outer);
  HWND innerWindow = CreateBound(inner);
  outer.onMessage = [&](RecordingWindow&, UINT message, WPARAM, LPARAM) {
    // Only WM_USER nests, so the later WM_USER + 2 sends nothing to the inner window.
    if (message == WM_USER) SendMessageW(innerWindow, WM_USER + 1, 0, 0);
  };
  outer.windowProcResult = 5;
  // The nested call replaces the cache entry; the outer call keeps its own
  // object and its result.
  EXPECT_EQ(SendMessageW(outerWindow, WM_USER, 0, 0), 5);
  EXPECT_EQ(outer.Messages(), std::vector<UINT>{WM_USER});
  EXPECT_EQ(inner.Messages(), std::vector<UINT>{WM_USER + 1});
  // The nested call left the cache on the inner window, so this message has to find the outer
  // object anew.
  SendMessageW(outerWindow, WM_USER + 2, 0, 0);
  EXPECT_EQ(outer.Messages(), (std::vector<UINT>{WM_USER, WM_USER + 2}));
}

}  // namespace
