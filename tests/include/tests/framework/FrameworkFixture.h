// Test helper: registers the application's window class for a test and
// makes headless windows of it bound to window objects, and windows of
// a plain class whose messages reach the router only when a test calls it.
#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "framework/Globals.h"
#include "framework/Router.h"
#include "testing/Heap.h"
#include "tests/common/HeadlessWindow.h"
#include "tests/common/RecordingWindow.h"
#include "tests/common/ScriptedApp.h"

class FrameworkTest : public testing::Test {
 protected:
  void SetUp() override {
    TheApp().Reset();
    g_hInstance = GetModuleHandleW(nullptr);
    ASSERT_NE(TheApp().RegisterWindowClass(), 0u);
    TheApp().log.clear();
    DrainQueue();
  }

  void TearDown() override {
    // Windows go before the objects bound to them; the tests' handlers,
    // which capture the tests' locals, are dropped first.
    for (RecordingWindow& object : objects_) {
      object.onMessage = nullptr;
      object.onCreate = nullptr;
    }
    for (HWND window : windows_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
    if (plainRegistered_) {
      EXPECT_NE(UnregisterClassW(kPlainClass, g_hInstance), 0);
      plainRegistered_ = false;
    }
    DrainQueue();
    objects_.clear();
    EXPECT_NE(UnregisterClassW(g_appName, g_hInstance), 0);
    g_deferredDeletes.Clear();
    g_hInstance = nullptr;
    TheApp().Reset();
    EXPECT_EQ(TestHeapCheckFreedBlocks(), 0u)
        << "a freed object was written through a stale pointer";
  }

  // A window object that outlives every window the test creates.
  RecordingWindow& NewObject() { return objects_.emplace_back(); }

  // A headless window of the application's class bound to `object`;
  // the creation's calls are cleared from its log.
  HWND CreateBound(RecordingWindow& object) {
    HWND window = CreateHeadlessWindow(g_appName, g_hInstance, &object);
    EXPECT_NE(window, nullptr);
    if (window != nullptr) windows_.push_back(window);
    object.calls.clear();
    return window;
  }

  // A headless window whose procedure is DefWindowProcW and whose slot
  // holds 0, for routing by hand with RouterWindowProc.
  HWND CreateByHand() {
    if (!plainRegistered_) {
      WNDCLASSW plain = {};
      plain.lpfnWndProc = DefWindowProcW;
      plain.cbWndExtra = kWindowSlotBytes;
      plain.hInstance = g_hInstance;
      plain.lpszClassName = kPlainClass;
      plainRegistered_ = RegisterClassW(&plain) != 0;
      EXPECT_TRUE(plainRegistered_);
    }
    HWND window = CreateHeadlessWindow(kPlainClass, g_hInstance, nullptr);
    EXPECT_NE(window, nullptr);
    if (window != nullptr) windows_.push_back(window);
    return window;
  }

  static constexpr const WCHAR* kPlainClass = WSTR("WrenfieldByHand");

  static void DrainQueue() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

 private:
  std::vector<HWND> windows_;
  bool plainRegistered_ = false;
  std::deque<RecordingWindow> objects_;
};
