// The message loops: Run's bursts and idle phases, the ways it ends,
// PumpMessages, IdleLoop's counts and WaitWithMessages. Loops that break
// would hang, so each test queues its own way out before entering one.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/framework/FrameworkFixture.h"

#if WRENFIELD_STAND_IN
#include "testing/Window.h"
#endif

namespace {

using MessageLoopTest = FrameworkTest;

TEST_F(MessageLoopTest, QuitTakenByGetMessageEndsAtOnceWithoutIdle) {
  PostQuitMessage(42);
  EXPECT_EQ(TheApp().Run(nullptr), 42);
  EXPECT_EQ(TheApp().log, std::vector<std::string>{"Run(null)"});
}

TEST_F(MessageLoopTest, BurstIsHandledWithoutIdleBetweenMessages) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  ScriptedApp& app = TheApp();
  object.onMessage = [&app](RecordingWindow&, UINT message, WPARAM wParam, LPARAM) {
    app.log.push_back("msg " + std::to_string(message - WM_USER) + ":" + std::to_string(wParam));
    if (wParam == 3) PostQuitMessage(7);
  };
  for (WPARAM i = 1; i <= 3; ++i) ASSERT_TRUE(PostMessageW(window, WM_USER, i, 0));
  EXPECT_EQ(app.Run(nullptr), 7);
  // WM_QUIT is taken by PeekMessageW inside the burst: not dispatched, one
  // idle phase, then the loop ends with its exit code.
  EXPECT_EQ(app.log, (std::vector<std::string>{"Run(null)", "msg 0:1", "msg 0:2", "msg 0:3",
                                               "IdleLoop", "OnIdle(0)"}));
}

TEST_F(MessageLoopTest, IdlePhaseRunsEachTimeQueueRunsDry) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  ScriptedApp& app = TheApp();
  // Each idle phase posts the next message; the third ends the loop.
  int phase = 0;
  app.onIdle = [&](int32_t count) {
    app.log.push_back("phase " + std::to_string(phase));
    if (++phase < 3) {
      PostMessageW(window, WM_USER, static_cast<WPARAM>(phase), 0);
    } else {
      PostQuitMessage(9);
    }
    return 0 * count;
  };
  object.onMessage = [&app](RecordingWindow&, UINT, WPARAM wParam, LPARAM) {
    app.log.push_back("msg " + std::to_string(wParam));
  };
  PostMessageW(window, WM_USER, 0, 0);
  EXPECT_EQ(app.Run(nullptr), 9);
  EXPECT_EQ(app.log,
            (std::vector<std::string>{"Run(null)", "msg 0", "IdleLoop", "OnIdle(0)", "phase 0",
                                      "msg 1", "IdleLoop", "OnIdle(0)", "phase 1", "msg 2",
                                      "IdleLoop", "OnIdle(0)", "phase 2"}))
      << "the quit posted in the last phase is taken by GetMessageW: no further idle";
}

TEST_F(MessageLoopTest, PostedQuitInBurstLeavesLaterMessagesQueued) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  ASSERT_TRUE(PostMessageW(window, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessageW(nullptr, WM_QUIT, 5, 0));  // a quit message posted in order
  ASSERT_TRUE(PostMessageW(window, WM_USER, 2, 0));
  EXPECT_EQ(TheApp().Run(nullptr), 5);
  EXPECT_EQ(object.Messages(), std::vector<UINT>{WM_USER});
  MSG left;
  ASSERT_TRUE(PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(left.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(left.wParam, 2u) << "the message behind WM_QUIT stays queued";
}

TEST_F(MessageLoopTest, ClearedFlagFinishesBurstThenOneIdlePhase) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  ScriptedApp& app = TheApp();
  int32_t keepRunning = 1;
  object.onMessage = [&](RecordingWindow&, UINT, WPARAM wParam, LPARAM) {
    app.log.push_back("msg " + std::to_string(wParam));
    if (wParam == 11) keepRunning = 0;
  };
  for (WPARAM i = 10; i <= 12; ++i) ASSERT_TRUE(PostMessageW(window, WM_USER, i, 0));
  EXPECT_EQ(app.Run(&keepRunning), 12) << "the wParam of the last message handled";
  EXPECT_EQ(app.log, (std::vector<std::string>{"Run(flag)", "msg 10", "msg 11", "msg 12",
                                               "IdleLoop", "OnIdle(0)"}));
}

#if WRENFIELD_STAND_IN
// Run ends when GetMessageW fails (-1), not only when it takes WM_QUIT. The
// platform fails it rarely, so the stand-in's test control makes it fail.
// A pending quit ends a loop that went on instead of hanging it.
TEST_F(MessageLoopTest, RunEndsWhenGetMessageFails) {
  struct Case {
    const char* name;
    bool messageFirst;  // a message wParam 9 is handled, then the failure
    int32_t expected;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"at the first wait: nothing read", false, 0, {"Run(null)"}},
      {"after a burst: the last message's wParam", true, 9, {"Run(null)", "IdleLoop", "OnIdle(0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrainQueue();
    ScriptedApp& app = TheApp();
    app.Reset();
    if (c.messageFirst) {
      ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 9, 0));
      app.onIdle = [](int32_t) {
        TestWindowFailNextGetMessage(ERROR_INVALID_WINDOW_HANDLE);
        PostQuitMessage(77);
        return 0;
      };
    } else {
      TestWindowFailNextGetMessage(ERROR_INVALID_WINDOW_HANDLE);
      PostQuitMessage(77);
    }
    EXPECT_EQ(app.Run(nullptr), c.expected);
    EXPECT_EQ(app.log, c.log);
    MSG quit;
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE)) << "the quit is still pending";
    EXPECT_EQ(quit.message, static_cast<UINT>(WM_QUIT));
  }
}
#endif

TEST_F(MessageLoopTest, ClearFlagOnEntryReadsNoMessage) {
  int32_t keepRunning = 0;
  PostQuitMessage(3);
  EXPECT_EQ(TheApp().Run(&keepRunning), 0) << "nothing read: the result is 0";
  MSG quit;
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE)) << "the quit is still pending";
  EXPECT_EQ(quit.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(MessageLoopTest, IdleDeletesDeferredObjects) {
  struct Deferred : BaseObject {
    explicit Deferred(std::vector<std::string>& log) : log_(log) {}
    ~Deferred() override { log_.push_back("deferred deleted"); }
    std::vector<std::string>& log_;
  };
  ScriptedApp& app = TheApp();
  ASSERT_TRUE(g_deferredDeletes.Add(
      new (std::nothrow) DeferredDeleteNode{nullptr, new (std::nothrow) Deferred(app.log)}));
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  object.onMessage = [](RecordingWindow&, UINT, WPARAM, LPARAM) { PostQuitMessage(1); };
  PostMessageW(window, WM_USER, 0, 0);
  EXPECT_EQ(app.Run(nullptr), 1);
  EXPECT_EQ(app.log,
            (std::vector<std::string>{"Run(null)", "IdleLoop", "OnIdle(0)", "deferred deleted"}));
  EXPECT_EQ(g_deferredDeletes.head, nullptr);
}

TEST_F(MessageLoopTest, IdleLoopGivesWayToWaitingMessage) {
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER, 0, 0));
  EXPECT_NE(TheApp().IdleLoop(), 0);
  EXPECT_EQ(TheApp().log, std::vector<std::string>{"IdleLoop"}) << "OnIdle is not called";
  MSG message;
  EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "the message stays queued";
}

TEST_F(MessageLoopTest, IdleLoopCountsRiseWhileMoreIsAsked) {
  struct Case {
    const char* name;
    int moreCalls;  // how many times OnIdle asks to be called again
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"base OnIdle is called once", -1, {"IdleLoop", "OnIdle(0)"}},
      {"three more", 3, {"IdleLoop", "OnIdle(0)", "OnIdle(1)", "OnIdle(2)", "OnIdle(3)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedApp& app = TheApp();
    app.Reset();
    if (c.moreCalls >= 0) {
      int more = c.moreCalls;
      app.onIdle = [more](int32_t count) { return count < more ? 1 : 0; };
    }
    EXPECT_EQ(app.IdleLoop(), 0);
    EXPECT_EQ(app.log, c.expected);
  }
}

TEST_F(MessageLoopTest, IdleStepsStopWhenMessageArrives) {
  ScriptedApp& app = TheApp();
  app.onIdle = [](int32_t count) {
    if (count == 1) PostMessageW(nullptr, WM_USER, 0, 0);
    return 1;
  };
  EXPECT_NE(app.IdleLoop(), 0);
  EXPECT_EQ(app.log, (std::vector<std::string>{"IdleLoop", "OnIdle(0)", "OnIdle(1)"}));
}

TEST_F(MessageLoopTest, PumpMessagesEmptiesQueueQuitIncluded) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  TheApp().PumpMessages();  // empty queue: returns at once
  PostMessageW(window, WM_USER, 1, 0);
  PostQuitMessage(4);
  PostMessageW(window, WM_USER, 2, 0);
  TheApp().PumpMessages();
  EXPECT_EQ(object.Messages(), (std::vector<UINT>{WM_USER, WM_USER}));
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is gone too";
  // Not singled out: a quit message posted to the window is dispatched to
  // it like any other.
  ASSERT_TRUE(PostMessageW(window, WM_QUIT, 8, 0));
  TheApp().PumpMessages();
  EXPECT_EQ(object.calls.back(), (RoutedCall{"WindowProc", WM_QUIT, 8, 0}));
}

TEST_F(MessageLoopTest, WaitWithMessagesPumpsInputUntilSignalled) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::atomic<int> handled{0};
  object.onMessage = [&](RecordingWindow&, UINT, WPARAM, LPARAM) { ++handled; };
  // Input keeps arriving well within each wait's time-out; the event comes
  // last. Each single wait may be short, the whole operation is not.
  std::thread sender([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      PostMessageW(window, WM_USER, static_cast<WPARAM>(i), 0);
    }
    while (handled.load() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SetEvent(event);
  });
  DWORD result = TheApp().WaitWithMessages(event, 2000);
  sender.join();
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(handled.load(), 5);
  size_t pumps = 0;
  for (const std::string& entry : TheApp().log) pumps += entry == "PumpMessages" ? 1 : 0;
  EXPECT_GE(pumps, 1u);
  CloseHandle(event);
}

// A message the thread has already looked at (here by a peek that leaves it
// queued) is no longer new input to the platform's wait; it must still be
// dispatched at once rather than after the whole time-out.
TEST_F(MessageLoopTest, WaitWithMessagesDispatchesInputAlreadySeen) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  ASSERT_NE(window, nullptr);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  object.onMessage = [event](RecordingWindow&, UINT message, WPARAM, LPARAM) {
    if (message == WM_USER) SetEvent(event);
  };
  ASSERT_TRUE(PostMessageW(window, WM_USER, 0, 0));
  MSG seen;
  ASSERT_TRUE(PeekMessageW(&seen, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(TheApp().WaitWithMessages(event, 200), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the queued message was not dispatched within the wait";
  EXPECT_EQ(object.Messages(), std::vector<UINT>{WM_USER});
  CloseHandle(event);
}

// Input keeps arriving for longer than one time-out, each arrival well
// within it: the time-out bounds each single wait, so the operation keeps
// waiting until the handle is signalled.
TEST_F(MessageLoopTest, WaitWithMessagesTimeoutBoundsEachWaitNotTheWhole) {
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);
  ASSERT_NE(window, nullptr);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // A broken loop ends the test instead of hanging it.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto waiting = [&] { return std::chrono::steady_clock::now() < giveUp; };
  constexpr int kMessages = 25;
  constexpr DWORD kTimeoutMs = 400;  // 25 arrivals 40 ms apart span 1 s
  std::atomic<int> handled{0};
  object.onMessage = [&](RecordingWindow&, UINT, WPARAM, LPARAM) { ++handled; };
  std::thread sender([&] {
    for (int i = 0; i < kMessages; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      PostMessageW(window, WM_USER, static_cast<WPARAM>(i), 0);
      while (handled.load() <= i && waiting()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    SetEvent(event);
  });
  auto start = std::chrono::steady_clock::now();
  DWORD result = TheApp().WaitWithMessages(event, kTimeoutMs);
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (result != WAIT_OBJECT_0) SetEvent(event);
  // The sender waits for each message to be handled; pump what is left so it
  // can finish when the wait gave up early.
  while (handled.load() < kMessages && waiting()) {
    TheApp().PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sender.join();
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_GT(elapsed, std::chrono::milliseconds(kTimeoutMs))
      << "the input did not outlast one time-out";
  CloseHandle(event);
}

// A pump that leaves a message queued: it looks at the whole queue, then
// takes only messages up to WM_USER, so a WM_USER + 1 stays. What it left
// must not end the next wait (a wait that asked for input already seen
// would return at once, again and again); input that arrives after it
// must. A wait that spins is stopped by the pump itself after kSpinPumps.
TEST_F(MessageLoopTest, WaitWithMessagesSleepsOverWhatAPumpLeaves) {
  constexpr WPARAM kArrival = 7;
  constexpr int kSpinPumps = 1000;
  struct Case {
    const char* name;
    bool arrival;  // another thread posts kArrival after 50 ms
    DWORD timeoutMs;
    DWORD expected;
    int maxPumps;  // the pump at entry, and one for the arrival
  };
  constexpr Case cases[] = {
      {"nothing arrives: the time-out holds", false, 100, WAIT_TIMEOUT, 1},
      {"an arrival ends the wait", true, 20000, WAIT_OBJECT_0, 2},
  };
  const DWORD threadId = GetCurrentThreadId();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrainQueue();
    ScriptedApp& app = TheApp();
    app.Reset();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    int pumps = 0;
    std::vector<WPARAM> taken;
    app.pumpMessages = [&] {
      MSG message;
      (void)PeekMessageW(&message, /*hWnd=*/nullptr, 0, 0, PM_NOREMOVE);
      while (PeekMessageW(&message, /*hWnd=*/nullptr, 0, WM_USER, PM_REMOVE) != 0) {
        taken.push_back(message.wParam);
        if (message.wParam == kArrival) SetEvent(event);
      }
      if (++pumps == kSpinPumps) SetEvent(event);
    };
    ASSERT_TRUE(PostThreadMessageW(threadId, WM_USER + 1, 0, 0));
    std::thread sender([&] {
      if (!c.arrival) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      (void)PostThreadMessageW(threadId, WM_USER, kArrival, 0);
    });
    DWORD result = app.WaitWithMessages(event, c.timeoutMs);
    sender.join();
    EXPECT_EQ(result, c.expected);
    EXPECT_LE(pumps, c.maxPumps) << "the wait kept returning for the message left queued";
    EXPECT_EQ(taken, c.arrival ? std::vector<WPARAM>{kArrival} : std::vector<WPARAM>{});
    MSG left;
    ASSERT_TRUE(PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(left.message, static_cast<UINT>(WM_USER + 1))
        << "the pump's leftover is still queued";
    CloseHandle(event);
  }
}

// The handle has its turn before input, as in the platform's wait: with the
// handle signalled, a message queued at the call (seen before it or not) is
// left for the caller.
TEST_F(MessageLoopTest, WaitWithMessagesSignalledHandleComesBeforeQueuedInput) {
  const bool seenRows[] = {false, true};
  for (bool seen : seenRows) {
    SCOPED_TRACE(seen ? "message seen before the call" : "message not yet seen");
    DrainQueue();
    TheApp().Reset();
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(event, nullptr);
    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0));
    MSG message;
    if (seen) {
      ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    }
    EXPECT_EQ(TheApp().WaitWithMessages(event, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(TheApp().log, std::vector<std::string>{}) << "nothing was pumped";
    EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "the message stays queued";
    CloseHandle(event);
  }
}

TEST_F(MessageLoopTest, WaitWithMessagesReturnsWaitCodes) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(TheApp().WaitWithMessages(event, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(event);
  EXPECT_EQ(TheApp().WaitWithMessages(event, 20), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(event);
  EXPECT_EQ(TheApp().WaitWithMessages(event, 20), WAIT_FAILED) << "a closed handle";
}

}  // namespace
