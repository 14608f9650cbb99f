// Window creation and destruction: the messages sent, refusals, and what a
// dead handle answers.

#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

// Creates and destroys windows of a recording class and compares the logged messages with the
// expected order. Log() holds each message with its window and parameters, Messages() reduces it
// to message numbers, and CurrentAnswers() sets what the procedure replies to the creation
// messages. Tests clear the log after setup so that a sequence covers one action. Later tests
// build parent and child trees, where the order across windows matters too.
constexpr DWORD kSentinelError = 0xdeadbeef;

using CreateDestroy = WindowTest;
// Nonclient messages, WM_PARENTNOTIFY and the flushed queue are the
// desktop's; Windows CE's sequences are pinned by the stand-in's CE tests.
using CreateDestroyOnDesktop = DesktopWindowTest;

// The desktop's message-only windows (HWND_MESSAGE), which Windows CE does
// not document; the program and its tests make hidden top-level windows.
TEST_F(CreateDestroyOnDesktop, MessageOnlyWindowGetsTheCreationMessagesInOrder) {
  int marker = 0;
  HWND window = CreateWindowExW(0, className, WSTR("test"), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                instance, &marker);
  ASSERT_NE(window, nullptr);
  // Observed under Wine: no WM_SIZE or WM_MOVE for a message-only window.
  ExpectSequence(Messages(), {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE});
  for (const Recorded& entry : Log()) {
    EXPECT_EQ(entry.window, window);
  }
  EXPECT_EQ(CurrentAnswers().createParamSeen, &marker);

  // WM_NCCREATE and WM_CREATE carry the same creation record.
  ASSERT_EQ(Log().size(), 4u);
  EXPECT_EQ(Log()[1].lParam, Log()[3].lParam);
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(CreateDestroyOnDesktop, DestroySendsDestroyThenNcDestroyAndKillsTheHandle) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  Log().clear();
  ASSERT_NE(DestroyWindow(window), FALSE);
  ExpectSequence(Messages(), {WM_DESTROY, WM_NCDESTROY});
  EXPECT_EQ(IsWindow(window), FALSE);

  struct Case {
    const char* name;
    LONG_PTR (*call)(HWND);
    DWORD error = ERROR_INVALID_WINDOW_HANDLE;
  } const cases[] = {
      {"GetWindowLongW", [](HWND w) -> LONG_PTR { return GetWindowLongW(w, 0); }},
      {"SetWindowLongW", [](HWND w) -> LONG_PTR { return SetWindowLongW(w, 0, 1); }},
      // Observed under Wine: ERROR_ACCESS_DENIED, as for another thread's window.
      {"DestroyWindow", [](HWND w) -> LONG_PTR { return DestroyWindow(w); }, ERROR_ACCESS_DENIED},
      {"PostMessageW", [](HWND w) -> LONG_PTR { return PostMessageW(w, WM_USER, 0, 0); }},
      {"SendMessageW", [](HWND w) -> LONG_PTR { return SendMessageW(w, kAnsweredMessage, 0, 0); }},
      {"GetParent", [](HWND w) -> LONG_PTR { return reinterpret_cast<LONG_PTR>(GetParent(w)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(kSentinelError);
    EXPECT_EQ(c.call(window), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(Messages().size(), 2u) << "the dead window's procedure ran again";
}

TEST_F(CreateDestroy, ADeadHandleStaysDeadWhileALaterWindowIsAlive) {
  // The stand-in gives the later window the dead one's slot, so every call
  // below must tell the two apart by more than the slot.
  HWND dead = DeadWindow();
  HWND alive = CreateHeadless();
  ASSERT_NE(alive, nullptr);
  ASSERT_NE(alive, dead);
  const LONG_PTR stored = 0x5A5A1234;
  (void)SetWindowLongPtrW(alive, 0, stored);
  Log().clear();

  struct Case {
    const char* name;
    LONG_PTR (*call)(HWND);
  } const cases[] = {
      {"GetWindowLongPtrW", [](HWND w) -> LONG_PTR { return GetWindowLongPtrW(w, 0); }},
      {"GetWindowLongW", [](HWND w) -> LONG_PTR { return GetWindowLongW(w, 0); }},
      {"SetWindowLongPtrW", [](HWND w) -> LONG_PTR { return SetWindowLongPtrW(w, 0, 7); }},
      {"PostMessageW", [](HWND w) -> LONG_PTR { return PostMessageW(w, WM_USER, 0, 0); }},
      {"SendMessageW", [](HWND w) -> LONG_PTR { return SendMessageW(w, kAnsweredMessage, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(kSentinelError);
    EXPECT_EQ(c.call(dead), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
  MSG msg;
  EXPECT_EQ(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE) << "a post was queued";
  EXPECT_TRUE(Log().empty()) << "the later window received the dead one's message";
  EXPECT_EQ(GetWindowLongPtrW(alive, 0), stored);
  EXPECT_NE(DestroyWindow(alive), FALSE);
}

TEST_F(CreateDestroyOnDesktop, RefusedCreationFailsAndOnlyNcDestroyFollows) {
  struct Refusal {
    const char* name;
    LRESULT ncCreate;
    LRESULT create;
    std::vector<UINT> expected;
  } const refusals[] = {
      {"WM_NCCREATE answers FALSE", FALSE, 0, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCDESTROY}},
      {"WM_CREATE answers -1",
       TRUE,
       -1,
       {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_NCDESTROY}},
  };
  // Observed under Wine: the last error is left alone for a message-only
  // window and set to ERROR_INVALID_WINDOW_HANDLE for a hidden top-level one.
  struct Form {
    const char* name;
    HWND parent;
    DWORD lastError;
  } const forms[] = {
      {"message-only", HWND_MESSAGE, kSentinelError},
      {"hidden top-level", nullptr, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)},
  };
  for (const Form& f : forms) {
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(std::string(f.name) + ", " + r.name);
      Log().clear();
      CurrentAnswers().ncCreate = r.ncCreate;
      CurrentAnswers().create = r.create;
      SetLastError(kSentinelError);
      EXPECT_EQ(CreateWindowExW(0, className, WSTR("test"), 0, 0, 0, 0, 0, f.parent, nullptr,
                                instance, nullptr),
                nullptr);
      // Observed under Wine: WM_NCDESTROY without WM_DESTROY.
      ExpectSequence(Messages(), r.expected);
      EXPECT_EQ(GetLastError(), f.lastError);
      ASSERT_FALSE(Log().empty());
      EXPECT_EQ(IsWindow(Log().front().window), FALSE);
    }
  }
}

TEST_F(CreateDestroyOnDesktop, DestroyDropsTheWindowsPostedMessagesOnly) {
  HWND doomed = CreateHeadless();
  HWND survivor = CreateHeadless();
  ASSERT_NE(doomed, nullptr);
  ASSERT_NE(survivor, nullptr);
  ASSERT_NE(PostMessageW(doomed, WM_USER + 1, 1, 0), FALSE);
  ASSERT_NE(PostMessageW(survivor, WM_USER + 2, 2, 0), FALSE);
  ASSERT_NE(PostMessageW(doomed, WM_USER + 3, 3, 0), FALSE);
  ASSERT_NE(DestroyWindow(doomed), FALSE);

  MSG msg;
  ASSERT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  EXPECT_EQ(msg.hwnd, survivor);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
  EXPECT_EQ(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  EXPECT_NE(DestroyWindow(survivor), FALSE);
}

TEST_F(CreateDestroyOnDesktop, DefWindowProcAnswersCloseByDestroying) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  Log().clear();
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  ExpectSequence(Messages(), {WM_CLOSE, WM_DESTROY, WM_NCDESTROY});
  EXPECT_EQ(IsWindow(window), FALSE);
}

TEST_F(CreateDestroyOnDesktop, DefWindowProcAnswersSetTextWithTrue) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WSTR("text"))), TRUE);
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(CreateDestroy, SendMessageCallsTheProcedureAndReturnsItsResult) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  Log().clear();
  EXPECT_EQ(SendMessageW(window, kAnsweredMessage, 7, 8), kAnswer);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].wParam, 7u);
  EXPECT_EQ(Log()[0].lParam, 8);
  EXPECT_NE(DestroyWindow(window), FALSE);
}

// Top-level and child windows need a display under Wine.
using TopLevelDisplay = DesktopWindowTest;

TEST_F(TopLevelDisplay, HiddenTopLevelWindowGetsTheCreationMessagesInOrder) {
  int marker = 0;
  // WS_VISIBLE is left out, which keeps the window hidden.
  HWND window = CreateWindowExW(0, className, WSTR("top"), WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                nullptr, nullptr, instance, &marker);
  ASSERT_NE(window, nullptr);
  // Observed under Wine: as for a message-only window; no WM_SIZE or WM_MOVE
  // while hidden.
  ExpectSequence(Messages(), {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE});
  EXPECT_EQ(CurrentAnswers().createParamSeen, &marker);
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(TopLevelDisplay, ChildCreationNotifiesTheParent) {
  HWND top = CreateWindowExW(0, className, WSTR("top"), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             nullptr, nullptr, instance, nullptr);
  ASSERT_NE(top, nullptr);
  Log().clear();
  // With WS_CHILD the menu argument carries the child's identifier, here 7, which comes back in
  // the parent's notification and through GWL_ID.
  HWND child =
      CreateWindowExW(0, className, WSTR("child"), WS_CHILD, 0, 0, 20, 10, top,
                      reinterpret_cast<HMENU>(static_cast<uintptr_t>(7)), instance, nullptr);
  ASSERT_NE(child, nullptr);
  // Observed under Wine.
  ExpectSequence(Messages(child), {WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE});
  ExpectSequence(Messages(top), {WM_PARENTNOTIFY});
  for (const Recorded& entry : Log()) {
    // The low word is the width and the high word the height: 20 by 10 gives 0x000A0014.
    if (entry.message == WM_SIZE) {
      EXPECT_EQ(entry.lParam, MAKELPARAM(20, 10));
    }
    if (entry.message == WM_PARENTNOTIFY) {
      // The low word names the event and the high word the child's identifier: WM_CREATE is 1, so
      // the value is 0x00070001.
      EXPECT_EQ(entry.wParam, MAKEWPARAM(WM_CREATE, 7));
      EXPECT_EQ(entry.lParam, reinterpret_cast<LPARAM>(child));
    }
  }
  EXPECT_EQ(GetParent(child), top);
  EXPECT_EQ(GetWindowLongW(child, GWL_ID), 7);
  EXPECT_NE(DestroyWindow(top), FALSE);
  // The child was not destroyed by name; it goes together with its parent.
  EXPECT_EQ(IsWindow(child), FALSE);
}

TEST_F(TopLevelDisplay, DestroyingATreeSendsDestroyParentsFirstAndNcDestroyChildrenFirst) {
  HWND top = CreateWindowExW(0, className, WSTR("top"), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             nullptr, nullptr, instance, nullptr);
  ASSERT_NE(top, nullptr);
  // Builds top with the children a and b, and a grandchild below a. The identifiers 1, 2 and 3
  // tell them apart in notifications.
  HWND a = CreateWindowExW(0, className, WSTR("a"), WS_CHILD, 0, 0, 10, 10, top,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(1)), instance, nullptr);
  HWND b = CreateWindowExW(0, className, WSTR("b"), WS_CHILD, 0, 0, 10, 10, top,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(2)), instance, nullptr);
  HWND grandchild =
      CreateWindowExW(0, className, WSTR("a1"), WS_CHILD, 0, 0, 10, 10, a,
                      reinterpret_cast<HMENU>(static_cast<uintptr_t>(3)), instance, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(grandchild, nullptr);

  // IsChild follows the whole chain of parents, so a grandchild counts, but a window is not its
  // own child and the order of the arguments matters.
  struct Relation {
    const char* name;
    HWND parent;
    HWND window;
    BOOL expected;
  } const relations[] = {
      {"child", top, a, TRUE},   {"grandchild", top, grandchild, TRUE},
      {"sibling", b, a, FALSE},  {"reversed", a, top, FALSE},
      {"self", top, top, FALSE},
  };
  for (const Relation& r : relations) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(IsChild(r.parent, r.window), r.expected);
  }

  // One child alone: the parent hears of it first (observed under Wine).
  Log().clear();
  ASSERT_NE(DestroyWindow(b), FALSE);
  // One notification to the parent plus the two destruction messages of b.
  ASSERT_EQ(Log().size(), 3u);
  EXPECT_EQ(Log()[0].window, top);
  EXPECT_EQ(Log()[0].message, static_cast<UINT>(WM_PARENTNOTIFY));
  // WM_DESTROY is 2 and so is b's identifier, which gives 0x00020002.
  EXPECT_EQ(Log()[0].wParam, MAKEWPARAM(WM_DESTROY, 2));
  ExpectSequence(Messages(b), {WM_DESTROY, WM_NCDESTROY});

  // The whole tree, observed under Wine: no WM_PARENTNOTIFY inside it.
  Log().clear();
  ASSERT_NE(DestroyWindow(top), FALSE);
  // With b gone the tree is a single chain. WM_DESTROY walks down it from top to grandchild and
  // WM_NCDESTROY comes back up, so a parent's handle outlasts those of its children.
  struct Step {
    HWND window;
    UINT message;
  } const expected[] = {
      {top, WM_DESTROY},          {a, WM_DESTROY},   {grandchild, WM_DESTROY},
      {grandchild, WM_NCDESTROY}, {a, WM_NCDESTROY}, {top, WM_NCDESTROY},
  };
  // Must stop the test on a mismatch: the loop runs over the log and indexes expected with the
  // same i, so a longer log would read past the array.
  ASSERT_EQ(Log().size(), sizeof(expected) / sizeof(expected[0]));
  for (size_t i = 0; i < Log().size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Log()[i].window, expected[i].window);
    EXPECT_EQ(Log()[i].message, expected[i].message);
  }
  EXPECT_EQ(IsWindow(grandchild), FALSE);
}

TEST_F(CreateDestroy, ChildWithoutParentIsRefused) {
  SetLastError(kSentinelError);
  EXPECT_EQ(CreateWindowExW(0, className, WSTR(""), WS_CHILD, 0, 0, 0, 0, nullptr, nullptr,
                            instance, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
  // The refusal comes before any window procedure is called, unlike a refusal by WM_NCCREATE or
  // WM_CREATE, which leaves messages in the log.
  EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace windowtest
