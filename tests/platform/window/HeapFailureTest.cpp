// The stand-in out of memory: each call that needs memory, with its k-th
// allocation failing for every k in both modes, fails the way the platform
// does (ERROR_NOT_ENOUGH_MEMORY) or succeeds, and a failure leaves nothing
// behind: no block, no window, no message sent or queued.

#include <stdio.h>

#include <string>
#include <vector>

#include "testing/Heap.h"
#include "testing/Window.h"
#include "tests/common/FaultSweep.h"
#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;
constexpr UINT kQueued = WM_USER + 1;  // posted before the sweep, still queued after it
constexpr UINT kPosted = WM_USER + 2;  // what the posting rows post

class HeapFailure : public WindowTest {
 public:
  HWND MakeWindow() { return CreateHeadless(); }

 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Warm up: the window table and the queue exist before the baseline.
    HWND warm = CreateHeadless();
    ASSERT_NE(warm, nullptr);
    ASSERT_NE(PostMessageW(warm, WM_USER, 0, 0), FALSE);
    ASSERT_NE(DestroyWindow(warm), FALSE);
    DrainQueue();
    Log().clear();
  }
};

// What a row's call made, for its undo.
struct Made {
  HWND window = nullptr;
  HACCEL table = nullptr;
  HANDLE event = nullptr;
};

struct SweptCall {
  const char* name;
  bool (*call)(HeapFailure*, HWND target, Made*);  // true on success
  void (*undo)(HeapFailure*, Made*);               // after a success
};

const WCHAR* const kSweptClass = WSTR("WrenfieldHeapFailureClass");

const SweptCall kCalls[] = {
    {"CreateWindowExW",
     [](HeapFailure* test, HWND, Made* made) {
       made->window = test->MakeWindow();
       return made->window != nullptr;
     },
     [](HeapFailure*, Made* made) { EXPECT_NE(DestroyWindow(made->window), FALSE); }},
    {"PostMessageW",
     [](HeapFailure*, HWND target, Made*) { return PostMessageW(target, kPosted, 0, 0) != FALSE; },
     [](HeapFailure*, Made*) {
       MSG msg;
       EXPECT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, kPosted, kPosted, PM_REMOVE), FALSE);
     }},
    {"PostThreadMessageW",
     [](HeapFailure*, HWND, Made*) {
       return PostThreadMessageW(GetCurrentThreadId(), kPosted, 0, 0) != FALSE;
     },
     [](HeapFailure*, Made*) {
       MSG msg;
       EXPECT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, kPosted, kPosted, PM_REMOVE), FALSE);
     }},
    {"RegisterClassW",
     [](HeapFailure*, HWND, Made*) {
       WNDCLASSW windowClass = {};
       windowClass.lpfnWndProc = DefWindowProcW;
       windowClass.cbClsExtra = 8;
       windowClass.cbWndExtra = 8;
       windowClass.hInstance = GetModuleHandleW(nullptr);
       windowClass.lpszClassName = kSweptClass;
       return RegisterClassW(&windowClass) != 0;
     },
     [](HeapFailure*, Made*) {
       EXPECT_NE(UnregisterClassW(kSweptClass, GetModuleHandleW(nullptr)), FALSE);
     }},
    {"CreateAcceleratorTableW",
     [](HeapFailure*, HWND, Made* made) {
       ACCEL entries[] = {{FVIRTKEY, VK_F1, 1}, {FVIRTKEY, VK_RETURN, 2}};
       made->table = CreateAcceleratorTableW(entries, 2);
       return made->table != nullptr;
     },
     [](HeapFailure*, Made* made) { EXPECT_NE(DestroyAcceleratorTable(made->table), FALSE); }},
    {"CreateEventW",
     [](HeapFailure*, HWND, Made* made) {
       made->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
       return made->event != nullptr;
     },
     [](HeapFailure*, Made* made) { EXPECT_NE(CloseHandle(made->event), FALSE); }},
};

TEST_F(HeapFailure, EveryAllocationOfEachCallFailsCleanly) {
  HWND target = CreateHeadless();
  ASSERT_NE(target, nullptr);
  ASSERT_NE(PostMessageW(target, kQueued, 0, 0), FALSE);
  Log().clear();
  std::string figures;
  for (const SweptCall& row : kCalls) {
    SCOPED_TRACE(row.name);
    std::vector<FaultSweepResult> results = SweepFaults(AllocationFaults(), [&](FaultRun& run) {
      const size_t windows = TestWindowLiveCount();
      Made made;
      SetLastError(kSentinelError);
      bool succeeded = run.Armed([&] { return row.call(this, target, &made); });
      if (!run.Faulted()) {
        EXPECT_TRUE(succeeded) << "failed with no fault injected";
      }
      if (succeeded) {
        row.undo(this, &made);
      } else {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_TRUE(Log().empty()) << "a message reached a procedure";
        EXPECT_EQ(TestWindowLiveCount(), windows);
      }
      Log().clear();
    });
    if (HasFailure()) return;  // one broken run says enough
    ASSERT_EQ(results.size(), 2u);
    const uint64_t points[2] = {results[0].points, results[1].points};
    EXPECT_GT(points[0], 0u) << "needed no memory at all";
    EXPECT_EQ(points[0], points[1]) << "the same call should meet the same allocations";
    figures += std::string("  ") + row.name + ": " + std::to_string(points[0]) + "\n";
  }
  // Failed posts queued nothing, and each successful one was taken back.
  MSG msg;
  ASSERT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  EXPECT_EQ(msg.message, kQueued);
  EXPECT_EQ(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  EXPECT_NE(DestroyWindow(target), FALSE);
  printf("[figures] window manager allocation points per call:\n%s", figures.c_str());
}

}  // namespace
}  // namespace windowtest
