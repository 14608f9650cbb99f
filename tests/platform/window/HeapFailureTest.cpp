// The stand-in out of memory: each call that needs memory fails the way the
// platform does and leaves nothing behind.

#include "platform/TestHeap.h"
#include "platform/host/window/WindowTesting.h"
#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;
// More allocations than any one of these calls makes: the loops below end
// when the call first succeeds, long before this.
constexpr uint64_t kMostAllocations = 16;

class HeapFailure : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Warm up: the window table and the queue exist before the baseline.
    HWND warm = CreateMessageOnly();
    ASSERT_NE(warm, nullptr);
    ASSERT_NE(PostMessageW(warm, WM_USER, 0, 0), FALSE);
    ASSERT_NE(DestroyWindow(warm), FALSE);
    Log().clear();
  }
};

TEST_F(HeapFailure, CreateWindowFailsBeforeAnyMessage) {
  uint64_t baseline = TestHeapCounts().liveBlocks;
  size_t windows = HostLiveWindowCount();
  HWND window = nullptr;
  uint64_t k = 1;
  for (; k <= kMostAllocations && window == nullptr; ++k) {
    SCOPED_TRACE(k);
    SetLastError(kSentinelError);
    {
      ScopedHeapFailure failure(k, HeapFailMode::Persistent);
      window = CreateMessageOnly();
    }
    if (window != nullptr) break;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_TRUE(Log().empty()) << "a message reached the procedure";
    EXPECT_EQ(HostLiveWindowCount(), windows);
    EXPECT_EQ(TestHeapCounts().liveBlocks, baseline);
  }
  ASSERT_NE(window, nullptr) << "never succeeded";
  EXPECT_GT(k, 1u) << "creation needed no memory at all";
  EXPECT_NE(DestroyWindow(window), FALSE);
  EXPECT_EQ(TestHeapCounts().liveBlocks, baseline);
}

TEST_F(HeapFailure, PostMessageFailsAndTheQueueStaysAsItWas) {
  HWND window = CreateMessageOnly();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(PostMessageW(window, WM_USER + 1, 0, 0), FALSE);
  uint64_t baseline = TestHeapCounts().liveBlocks;

  struct Case {
    const char* name;
    BOOL (*post)(HWND);
  } const cases[] = {
      {"PostMessageW", [](HWND w) { return PostMessageW(w, WM_USER + 2, 0, 0); }},
      {"PostThreadMessageW",
       [](HWND) { return PostThreadMessageW(GetCurrentThreadId(), WM_USER + 2, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(kSentinelError);
    {
      ScopedHeapFailure failure(1, HeapFailMode::Transient);
      EXPECT_EQ(c.post(window), FALSE);
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(TestHeapCounts().liveBlocks, baseline);
  }
  MSG msg;
  ASSERT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  EXPECT_NE(DestroyWindow(window), FALSE);
}

// Calls that create one object; each row makes it fail at every allocation
// it needs in turn, then lets it succeed and undoes it.
struct Creation {
  const char* name;
  bool (*create)(const WCHAR* className);  // true on success
  void (*undo)(const WCHAR* className);
};

HACCEL g_table = nullptr;
HANDLE g_event = nullptr;

const Creation kCreations[] = {
    {"RegisterClassW",
     [](const WCHAR*) {
       WNDCLASSW windowClass = {};
       windowClass.lpfnWndProc = DefWindowProcW;
       windowClass.cbClsExtra = 8;
       windowClass.cbWndExtra = 8;
       windowClass.hInstance = GetModuleHandleW(nullptr);
       windowClass.lpszClassName = WSTR("WrenfieldHeapFailureClass");
       return RegisterClassW(&windowClass) != 0;
     },
     [](const WCHAR*) {
       EXPECT_NE(UnregisterClassW(WSTR("WrenfieldHeapFailureClass"), GetModuleHandleW(nullptr)),
                 FALSE);
     }},
    {"CreateAcceleratorTableW",
     [](const WCHAR*) {
       ACCEL entries[] = {{FVIRTKEY, VK_F1, 1}, {FVIRTKEY, VK_RETURN, 2}};
       g_table = CreateAcceleratorTableW(entries, 2);
       return g_table != nullptr;
     },
     [](const WCHAR*) { EXPECT_NE(DestroyAcceleratorTable(g_table), FALSE); }},
    {"CreateEventW",
     [](const WCHAR*) {
       g_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
       return g_event != nullptr;
     },
     [](const WCHAR*) { EXPECT_NE(CloseHandle(g_event), FALSE); }},
};

TEST_F(HeapFailure, CreationsFailCleanlyAtEveryAllocation) {
  for (const Creation& creation : kCreations) {
    SCOPED_TRACE(creation.name);
    uint64_t baseline = TestHeapCounts().liveBlocks;
    bool created = false;
    uint64_t k = 1;
    for (; k <= kMostAllocations; ++k) {
      SCOPED_TRACE(k);
      SetLastError(kSentinelError);
      {
        ScopedHeapFailure failure(k, HeapFailMode::Persistent);
        created = creation.create(className);
      }
      if (created) break;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
      EXPECT_EQ(TestHeapCounts().liveBlocks, baseline);
    }
    ASSERT_TRUE(created) << "never succeeded";
    EXPECT_GT(k, 1u) << "needed no memory at all";
    creation.undo(className);
    EXPECT_EQ(TestHeapCounts().liveBlocks, baseline);
  }
}

}  // namespace
}  // namespace windowtest
