// Events and the combined wait on objects and the thread's input.

#include <thread>
#include <utility>
#include <vector>

#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

// Polls and blocks on events together with the thread's message queue and checks which of them
// ends the wait. The fixture supplies one auto-reset and one manual-reset event, both unsignalled,
// and WaitNow asks for the current state without blocking. Several tests depend on the order of
// their steps, because a wait takes an auto-reset event and a peek marks queued input as seen.
constexpr DWORD kSentinelError = 0xdeadbeef;
// The framework's wake mask: the input classes of Windows CE's QS_ALLINPUT.
constexpr DWORD kWakeMaskAllInput = 0x7F;
// Input is reported as the index just past the last handle, so this value fits waits on one handle
// only. With two handles the same number means the second object.
constexpr DWORD kInputArrived = WAIT_OBJECT_0 + 1;

class Waits : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    autoReset = CreateEventW(nullptr, /*bManualReset=*/FALSE, /*bInitialState=*/FALSE, nullptr);
    manualReset = CreateEventW(nullptr, /*bManualReset=*/TRUE, /*bInitialState=*/FALSE, nullptr);
    ASSERT_NE(autoReset, nullptr);
    ASSERT_NE(manualReset, nullptr);
  }
  void TearDown() override {
    EXPECT_NE(CloseHandle(autoReset), FALSE);
    EXPECT_NE(CloseHandle(manualReset), FALSE);
    WindowTest::TearDown();
  }
  // A time-out of zero makes this a poll: WAIT_TIMEOUT means that nothing was ready at that
  // moment.
  DWORD WaitNow(HANDLE handle, DWORD wakeMask = kWakeMaskAllInput, DWORD flags = 0) {
    return MsgWaitForMultipleObjectsEx(1, &handle, 0, wakeMask, flags);
  }

  HANDLE autoReset = nullptr;
  HANDLE manualReset = nullptr;
};

TEST_F(Waits, SignalledEventsEndTheWaitAndAutoResetOnesAreTaken) {
  EXPECT_EQ(WaitNow(autoReset), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_NE(SetEvent(autoReset), FALSE);
  ASSERT_NE(SetEvent(manualReset), FALSE);
  // The first successful wait resets the event, so the second finds it unsignalled. The
  // manual-reset event below stays signalled through repeated waits until ResetEvent.
  const DWORD expected[] = {WAIT_OBJECT_0, WAIT_TIMEOUT};
  for (DWORD result : expected) {
    EXPECT_EQ(WaitNow(autoReset), result);
  }
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(WaitNow(manualReset), WAIT_OBJECT_0);
  }
  EXPECT_EQ(WaitForSingleObject(manualReset, 0), WAIT_OBJECT_0);
  ASSERT_NE(ResetEvent(manualReset), FALSE);
  EXPECT_EQ(WaitForSingleObject(manualReset, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  HANDLE both[] = {manualReset, autoReset};
  ASSERT_NE(SetEvent(autoReset), FALSE);
  // The manual-reset event was reset above, so only index 1 is signalled. This is the second
  // handle, not input.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, both, 0, kWakeMaskAllInput, 0), WAIT_OBJECT_0 + 1);
}

// The rows run in order on a single posted message. Waiting alone doesn't make it old, as the
// second row shows, but a peek does, even one that leaves it queued. After that only
// MWMO_INPUTAVAILABLE reports it.
TEST_F(Waits, PostedInputIsNewUntilTheQueueIsLookedAt) {
  ASSERT_NE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0), FALSE);
  // Observed under Wine, row by row.
  struct Step {
    const char* name;
    bool peekFirst;
    DWORD wakeMask;
    DWORD flags;
    DWORD expected;
  } const steps[] = {
      {"posted message", false, kWakeMaskAllInput, 0, kInputArrived},
      {"still unseen", false, kWakeMaskAllInput, 0, kInputArrived},
      {"other input class", false, QS_KEY, 0, WAIT_TIMEOUT},
      {"only posted messages", false, QS_POSTMESSAGE, 0, kInputArrived},
      {"seen by a peek", true, kWakeMaskAllInput, 0, WAIT_TIMEOUT},
      {"seen but available", false, kWakeMaskAllInput, MWMO_INPUTAVAILABLE, kInputArrived},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.peekFirst) {
      MSG msg;
      ASSERT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_NOREMOVE), FALSE);
    }
    EXPECT_EQ(WaitNow(autoReset, s.wakeMask, s.flags), s.expected);
  }
}

// Both are ready at the first wait and the event wins. That wait also resets the event, which lets
// the second one report the message, still new.
TEST_F(Waits, ObjectsComeBeforeInput) {
  ASSERT_NE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0), FALSE);
  ASSERT_NE(SetEvent(autoReset), FALSE);
  EXPECT_EQ(WaitNow(autoReset), WAIT_OBJECT_0);
  EXPECT_EQ(WaitNow(autoReset), kInputArrived);
}

TEST_F(Waits, TheQuitFlagCountsAsAPostedMessage) {
  PostQuitMessage(3);
  // Observed under Wine.
  EXPECT_EQ(WaitNow(autoReset, QS_POSTMESSAGE), kInputArrived);
}

TEST_F(Waits, ClosedAndNeverIssuedHandlesFail) {
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(closed, nullptr);
  ASSERT_NE(CloseHandle(closed), FALSE);
  // A value far above any handle a test process holds. Under Wine a closed
  // handle's value is soon given to another object (the thread's message
  // queue, for one), so the closed handle is checked on the stand-in only.
  HANDLE neverIssued = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x12344));
  struct Case {
    const char* name;
    // The lambdas capture nothing and so convert to plain function pointers. They bring BOOL and
    // DWORD results to one type, with failure saying what each call returns when it fails.
    DWORD (*call)(HANDLE);
    DWORD failure;
  } const cases[] = {
      {"MsgWaitForMultipleObjectsEx",
       [](HANDLE h) { return MsgWaitForMultipleObjectsEx(1, &h, 0, kWakeMaskAllInput, 0); },
       WAIT_FAILED},
      {"WaitForSingleObject", [](HANDLE h) { return WaitForSingleObject(h, 0); }, WAIT_FAILED},
      {"SetEvent", [](HANDLE h) { return static_cast<DWORD>(SetEvent(h)); }, FALSE},
      {"ResetEvent", [](HANDLE h) { return static_cast<DWORD>(ResetEvent(h)); }, FALSE},
      {"CloseHandle", [](HANDLE h) { return static_cast<DWORD>(CloseHandle(h)); }, FALSE},
  };
  std::vector<std::pair<const char*, HANDLE>> handles = {{"never issued", neverIssued}};
#if WRENFIELD_STAND_IN
  handles.push_back({"closed", closed});
#endif
  for (const auto& [handleName, handle] : handles) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " on a " << handleName << " handle");
      // Set anew for each call, since every row expects the same error code.
      SetLastError(kSentinelError);
      EXPECT_EQ(c.call(handle), c.failure);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
  }
}

TEST_F(Waits, AnotherThreadWakesTheWait) {
  struct Case {
    const char* name;
    bool post;
    DWORD expected;
  } const cases[] = {
      {"event set", false, WAIT_OBJECT_0},
      {"message posted", true, kInputArrived},
  };
  DWORD threadId = GetCurrentThreadId();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A message left by an earlier row would end the wait at once, before the other thread had
    // done anything. The event needs no such step: the wait that it ends also resets it.
    DrainQueue();
    std::thread other([&] {
      // The delay lets the wait begin first, so that it is woken and doesn't merely find the
      // object ready.
      Sleep(50);
      if (c.post) {
        (void)PostThreadMessageW(threadId, WM_USER, 0, 0);
      } else {
        (void)SetEvent(autoReset);
      }
    });
    // The time-out only keeps a broken wake from hanging the test.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &autoReset, 20000, kWakeMaskAllInput, 0), c.expected);
    // The thread refers to this row's locals, so it has to finish before the next iteration.
    other.join();
  }
}

}  // namespace
}  // namespace windowtest
