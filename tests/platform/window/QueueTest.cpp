// The thread's message queue: posting, the quit rule, retrieval with
// filters, translation and dispatch.

#include <string.h>

#include <thread>

#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

// Checks the order, filtering and delivery of messages in the calling thread's queue. The tests
// post to a window or to the thread, take messages back with GetMessageW or PeekMessageW, and
// compare the record, the result and what is still queued. Two of them post from a second thread
// to show that its messages join the same queue. Where delivery matters, messages go on through
// TranslateMessage or DispatchMessageW, and the fixture's log shows what reached the window
// procedure.
constexpr DWORD kSentinelError = 0xdeadbeef;

using Queue = WindowTest;
// Windows CE answers key-up messages otherwise (the stand-in's CE tests).
using QueueOnDesktop = DesktopWindowTest;

struct Expected {
  BOOL result;
  UINT message;
  WPARAM wParam;
  // True when the record must carry a null window handle.
  bool threadMessage;
};

TEST_F(Queue, QuitComesAfterEveryPostedMessageWheneverItWasPosted) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(PostMessageW(window, WM_USER + 1, 1, 0), FALSE);
  // Raises a quit state instead of queuing a message in line, so the two posts below still come
  // out first.
  PostQuitMessage(42);
  ASSERT_NE(PostMessageW(window, WM_USER + 2, 2, 0), FALSE);
  ASSERT_NE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 3, 0), FALSE);

  // Observed under Wine.
  const Expected expected[] = {
      {TRUE, WM_USER + 1, 1, false},
      {TRUE, WM_USER + 2, 2, false},
      {TRUE, WM_USER + 3, 3, true},
      {FALSE, WM_QUIT, 42, true},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.message);
    MSG msg;
    // A non-zero pattern shows that GetMessageW fills in the fields, including the null window of
    // a thread message.
    memset(&msg, 0xAB, sizeof(msg));
    // GetMessageW returns FALSE for WM_QUIT alone, which is how a message loop ends; the exit code
    // 42 arrives in wParam.
    ASSERT_EQ(GetMessageW(&msg, /*hWnd=*/nullptr, 0, 0), e.result);
    EXPECT_EQ(msg.message, e.message);
    EXPECT_EQ(msg.wParam, e.wParam);
    EXPECT_EQ(msg.hwnd, e.threadMessage ? nullptr : window);
  }
  MSG msg;
  // Retrieving WM_QUIT clears the quit state, so nothing is left.
  EXPECT_EQ(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE) << "quit came twice";
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(Queue, QuitPassesEveryFilter) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  // Observed under Wine: a range without WM_QUIT and a window filter both
  // still take it.
  struct Case {
    const char* name;
    HWND filter;
    UINT filterMin;
    UINT filterMax;
  } const cases[] = {
      {"range", nullptr, WM_USER, WM_USER + 10},
      {"window", window, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Posted anew for each row, because the filtered peek below uses it up.
    PostQuitMessage(5);
    MSG msg;
    memset(&msg, 0, sizeof(msg));
    ASSERT_NE(PeekMessageW(&msg, c.filter, c.filterMin, c.filterMax, PM_REMOVE), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_EQ(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  }
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(Queue, GetMessageWithADeadWindowFilterFails) {
  HWND dead = DeadWindow();
  MSG msg;
  memset(&msg, 0xAB, sizeof(msg));
  MSG untouched = msg;
  // Gives the calls something to find: if the dead filter were ignored, they would return this
  // message and change the record.
  ASSERT_NE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0), FALSE);

  SetLastError(kSentinelError);
  EXPECT_EQ(GetMessageW(&msg, dead, 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // Set again so that the error checked next must come from PeekMessageW and not from the call
  // before.
  SetLastError(kSentinelError);
  // PeekMessageW returns FALSE both for an empty queue and for a failure; only the last error
  // tells them apart.
  EXPECT_EQ(PeekMessageW(&msg, dead, 0, 0, PM_REMOVE), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(memcmp(&msg, &untouched, sizeof(msg)), 0);
}

TEST_F(Queue, PeekNoRemoveLeavesTheMessageAndAnEmptyQueueLeavesTheRecord) {
  ASSERT_NE(PostThreadMessageW(GetCurrentThreadId(), WM_USER + 7, 70, 71), FALSE);
  MSG msg;
  // The second pass finds the same message only if the first one left it queued.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    memset(&msg, 0, sizeof(msg));
    ASSERT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_NOREMOVE), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
    EXPECT_EQ(msg.wParam, 70u);
    EXPECT_EQ(msg.lParam, 71);
  }
  // Takes the message for good, so the checks below start from an empty queue.
  ASSERT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));

  // The framework's Run keeps the last message in the record it peeks into.
  memset(&msg, 0xAB, sizeof(msg));
  MSG untouched = msg;
  for (UINT removal : {static_cast<UINT>(PM_NOREMOVE), static_cast<UINT>(PM_REMOVE)}) {
    SCOPED_TRACE(removal);
    EXPECT_EQ(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, removal), FALSE);
    EXPECT_EQ(memcmp(&msg, &untouched, sizeof(msg)), 0);
  }
}

TEST_F(Queue, FiltersTakeMatchingMessagesAndLeaveTheRestInOrder) {
  HWND first = CreateHeadless();
  HWND second = CreateHeadless();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // As a filter, the handle value -1 selects only messages that have no window.
  const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  struct Case {
    const char* name;
    HWND filter;
    UINT filterMin;
    UINT filterMax;
    // When several messages match, the oldest is taken: the range +2 to +3 matches two and yields
    // +2. In the window and range row, +4 is in range but belongs to no window, so +3 is taken. A
    // range of 0 to 0 does not filter by number.
    UINT taken;  // 0: nothing matches
  } const cases[] = {
      {"range", nullptr, WM_USER + 2, WM_USER + 3, WM_USER + 2},
      {"window", first, 0, 0, WM_USER + 1},
      {"thread messages only", threadOnly, 0, 0, WM_USER + 4},
      {"window and range", second, WM_USER + 3, WM_USER + 4, WM_USER + 3},
      {"nothing in both", first, WM_USER + 2, WM_USER + 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A message left from before the row would turn up among the rest and spoil the comparison.
    DrainQueue();
    ASSERT_NE(PostMessageW(first, WM_USER + 1, 0, 0), FALSE);
    ASSERT_NE(PostMessageW(second, WM_USER + 2, 0, 0), FALSE);
    ASSERT_NE(PostMessageW(second, WM_USER + 3, 0, 0), FALSE);
    // PostMessageW without a window posts a thread message.
    ASSERT_NE(PostMessageW(/*hWnd=*/nullptr, WM_USER + 4, 0, 0), FALSE);

    MSG msg;
    memset(&msg, 0, sizeof(msg));
    BOOL found = PeekMessageW(&msg, c.filter, c.filterMin, c.filterMax, PM_REMOVE);
    EXPECT_EQ(found, c.taken != 0 ? TRUE : FALSE);
    if (c.taken != 0) {
      EXPECT_EQ(msg.message, c.taken);
    }

    // An unfiltered drain shows both that the other messages survived and that they kept their
    // order.
    std::vector<UINT> rest;
    while (PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE) != FALSE)
      rest.push_back(msg.message);
    std::vector<UINT> expected;
    // Rebuilds the posting order without the taken message. For the range row that gives +1, +3,
    // +4; with taken at 0 all four remain.
    for (UINT message = WM_USER + 1; message <= WM_USER + 4; ++message) {
      if (message != c.taken) expected.push_back(message);
    }
    ExpectSequence(rest, expected);
  }
  EXPECT_NE(DestroyWindow(first), FALSE);
  EXPECT_NE(DestroyWindow(second), FALSE);
}

TEST_F(Queue, DispatchReturnsTheProcedureResultAndZeroForThreadMessages) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(PostMessageW(window, kAnsweredMessage, 0, 0), FALSE);
  ASSERT_NE(PostThreadMessageW(GetCurrentThreadId(), kAnsweredMessage, 0, 0), FALSE);
  // Drops what creating the window logged, so that the final check sees only dispatched messages.
  Log().clear();

  // In posting order: the window's message returns its procedure's answer, and the thread message,
  // having no window to go to, returns 0.
  const LRESULT expected[] = {kAnswer, 0};
  for (LRESULT result : expected) {
    MSG msg;
    ASSERT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
    EXPECT_EQ(DispatchMessageW(&msg), result);
  }
  // One entry for two dispatches: the thread message reached no procedure.
  ExpectSequence(Messages(), {kAnsweredMessage});
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(QueueOnDesktop, TranslateMessageTurnsCharacterKeysIntoCharacters) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  struct Case {
    const char* name;
    UINT message;
    WPARAM key;
    // TRUE means that the message was a key message, not that a character was posted: F1 and the
    // key-up give TRUE and post nothing.
    BOOL result;
    WPARAM character;  // 0: nothing posted
  } const cases[] = {
      // Observed under Wine, with no modifier down.
      {"letter", WM_KEYDOWN, 'A', TRUE, 'a'},       {"digit", WM_KEYDOWN, '7', TRUE, '7'},
      {"function key", WM_KEYDOWN, VK_F1, TRUE, 0}, {"key up", WM_KEYUP, 'A', TRUE, 0},
      {"not a key", WM_USER, 'A', FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MSG key;
    memset(&key, 0, sizeof(key));
    key.hwnd = window;
    key.message = c.message;
    key.wParam = c.key;
    // An arbitrary non-zero value to recognize, since WM_CHAR must carry over the key message's
    // lParam unchanged.
    key.lParam = 0x001E0001;
    EXPECT_EQ(TranslateMessage(&key) != FALSE, c.result != FALSE);
    MSG msg;
    BOOL posted = PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE);
    // Rows whose character is 0 must leave the queue empty.
    ASSERT_EQ(posted != FALSE, c.character != 0);
    if (posted != FALSE) {
      EXPECT_EQ(msg.hwnd, window);
      EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
      EXPECT_EQ(msg.wParam, c.character);
      EXPECT_EQ(msg.lParam, 0x001E0001);
      EXPECT_EQ(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
    }
  }
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(Queue, PostToAThreadWithoutAQueueFails) {
  SetLastError(kSentinelError);
  // The case relies on no thread with a message queue having this identifier.
  EXPECT_EQ(PostThreadMessageW(0x7777777, WM_USER, 0, 0), FALSE);
  // Observed under Wine: ERROR_INVALID_PARAMETER.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Queue, PostsFromAnotherThreadWakeGetMessage) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  // Read here because inside the poster the same call would name the poster's own thread.
  DWORD threadId = GetCurrentThreadId();
  // The poster only stores its results; they are checked after join(), when it can no longer be
  // writing them.
  BOOL posted[2] = {FALSE, FALSE};
  // The queue is empty when GetMessageW starts waiting: the posts come later.
  std::thread poster([&] {
    Sleep(50);
    posted[0] = PostMessageW(window, WM_USER + 1, 1, 0);
    // Gives the test thread time to take the first message and wait again, so that a thread
    // message has to wake it as well as a window message. The expected order does not depend on
    // the timing.
    Sleep(50);
    posted[1] = PostThreadMessageW(threadId, WM_USER + 2, 2, 0);
  });
  const UINT expected[] = {WM_USER + 1, WM_USER + 2};
  for (UINT message : expected) {
    MSG msg;
    ASSERT_EQ(GetMessageW(&msg, /*hWnd=*/nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, message);
  }
  poster.join();
  EXPECT_NE(posted[0], FALSE);
  EXPECT_NE(posted[1], FALSE);
  EXPECT_NE(DestroyWindow(window), FALSE);
}

TEST_F(Queue, PostsFromAnotherThreadKeepTheirPlaceAmongTheThreadsOwn) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  DWORD threadId = GetCurrentThreadId();
  ASSERT_NE(PostMessageW(window, WM_USER + 1, 0, 0), FALSE);
  BOOL posted[2] = {FALSE, FALSE};
  std::thread poster([&] {
    // These two fall between +1 and +4, which the test thread posts itself.
    posted[0] = PostMessageW(window, WM_USER + 2, 0, 0);
    posted[1] = PostThreadMessageW(threadId, WM_USER + 3, 0, 0);
  });
  poster.join();  // both posts come before the next one
  ASSERT_NE(PostMessageW(window, WM_USER + 4, 0, 0), FALSE);
  ASSERT_NE(PostThreadMessageW(threadId, WM_USER + 5, 0, 0), FALSE);
  EXPECT_NE(posted[0], FALSE);
  EXPECT_NE(posted[1], FALSE);

  std::vector<UINT> taken;
  MSG msg;
  while (PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE) != FALSE)
    taken.push_back(msg.message);
  // Window and thread messages from both threads share one line in order of arrival, with neither
  // kind nor sender preferred.
  ExpectSequence(taken, {WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4, WM_USER + 5});
  EXPECT_NE(DestroyWindow(window), FALSE);
}

}  // namespace
}  // namespace windowtest
