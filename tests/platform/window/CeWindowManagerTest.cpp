// The window manager where Windows CE documents other behaviour than the
// desktop: each test selects the CE profile and names the reference page it
// follows (docs/PLATFORM.md, "Windows CE and the desktop").

#include <string.h>

#include "testing/Platform.h"
#include "testing/Window.h"
#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

constexpr DWORD kSentinelError = 0xdeadbeef;

class CeWindowManager : public WindowTest {
 protected:
  void SetUp() override {
    TestPlatformSet(HostPlatform::kCe);
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
    TestPlatformReset();
  }

  HWND CreateTopLevel(DWORD style = WS_OVERLAPPED) {
    return CreateWindowExW(0, className, WSTR("top"), style, 0, 0, 100, 100, nullptr, nullptr,
                           instance, nullptr);
  }
  HWND CreateChild(HWND parent, int id) {
    return CreateWindowExW(0, className, WSTR("child"), WS_CHILD, 0, 0, 20, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), instance, nullptr);
  }
};

// "Windows CE does not send applications messages dealing with the
// nonclient area of the window":
//   https://library.thedatadungeon.com/msdn-2000-04/wceui/htm/gwesover_2.content.htm
// WM_NCCREATE, "Windows CE: Unsupported":
//   https://techshelps.github.io/MSDN/WINUI/devdoc/live/pdui/windows_8fol.htm
// WM_GETMINMAXINFO, "Windows CE: Unsupported":
//   https://library.thedatadungeon.com/msdn-1998-06/WinUI/devdoc/live/pdui/windows_2c8f.content.htm
TEST_F(CeWindowManager, CreationSendsWmCreateAlone) {
  int marker = 0;
  HWND headless = CreateHeadless(&marker);
  ASSERT_NE(headless, nullptr);
  ExpectSequence(Messages(), {WM_CREATE});
  EXPECT_EQ(CurrentAnswers().createParamSeen, &marker);
  Log().clear();
  HWND top = CreateTopLevel();
  ASSERT_NE(top, nullptr);
  ExpectSequence(Messages(), {WM_CREATE});
  EXPECT_NE(DestroyWindow(top), FALSE);
  EXPECT_NE(DestroyWindow(headless), FALSE);
}

// Windows CE documents no message-only windows: its CreateWindowEx page
// names no HWND_MESSAGE, its SetParent page of the CE .NET era gives it
// only for "Windows NT 5.0 and later", and the CE 5.0 page drops it:
//   https://learn.microsoft.com/en-us/previous-versions/ms960010(v=msdn.10)
//   https://learn.microsoft.com/en-us/previous-versions/ms961506(v=msdn.10)
//   https://learn.microsoft.com/en-us/previous-versions/windows/embedded/aa453645(v=msdn.10)
// There HWND_MESSAGE is a parent handle that names no window: refused as
// any such parent is, before the first message.
TEST_F(CeWindowManager, AMessageOnlyParentNamesNoWindow) {
  size_t windows = TestWindowLiveCount();
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, className, WSTR("test"), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            instance, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  ExpectSequence(Messages(), {});
  EXPECT_EQ(TestWindowLiveCount(), windows);
}

// "The CreateWindow function does not support the WM_PARENTNOTIFY message":
//   http://msdn2.microsoft.com/en-us/library/aa931018.aspx
// and WS_EX_NOPARENTNOTIFY is among the unsupported extended styles:
//   https://library.thedatadungeon.com/msdn-2000-04/wceatl/htm/cwinimp_2.content.htm
TEST_F(CeWindowManager, AChildsCreationDoesNotNotifyItsParent) {
  HWND top = CreateTopLevel();
  ASSERT_NE(top, nullptr);
  Log().clear();
  HWND child = CreateChild(top, 7);
  ASSERT_NE(child, nullptr);
  ExpectSequence(Messages(child), {WM_CREATE, WM_SIZE, WM_MOVE});
  ExpectSequence(Messages(top), {});
  EXPECT_NE(DestroyWindow(top), FALSE);
}

// "If the application returns -1, the window is destroyed and the
// CreateWindowEx or CreateWindow function returns a NULL handle":
//   https://learn.microsoft.com/en-us/previous-versions/ms915547(v=msdn.10)
// The page names no message after the refusal; the desktop sends only the
// nonclient WM_NCDESTROY, which CE does not send, so the window goes
// without another message.
TEST_F(CeWindowManager, AWindowRefusedAtWmCreateGetsNoFurtherMessage) {
  size_t windows = TestWindowLiveCount();
  CurrentAnswers().create = -1;
  EXPECT_EQ(CreateHeadless(), nullptr);
  ExpectSequence(Messages(), {WM_CREATE});
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(IsWindow(Log().front().window), FALSE);
  EXPECT_EQ(TestWindowLiveCount(), windows);
}

// "The DestroyWindow function does not support the WM_NCDESTROY or the
// WM_PARENTNOTIFY message":
//   https://learn.microsoft.com/en-us/previous-versions/ms960187(v=msdn.10)
// WM_DESTROY "is sent first to the window being destroyed and then to the
// child windows":
//   https://learn.microsoft.com/en-us/previous-versions/ms915574(v=msdn.10)
TEST_F(CeWindowManager, DestructionSendsWmDestroyAloneParentsFirst) {
  HWND top = CreateTopLevel();
  ASSERT_NE(top, nullptr);
  HWND a = CreateChild(top, 1);
  HWND b = CreateChild(top, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  HWND grandchild = CreateChild(a, 3);
  ASSERT_NE(grandchild, nullptr);

  Log().clear();
  ASSERT_NE(DestroyWindow(b), FALSE);
  ExpectSequence(Messages(), {WM_DESTROY});
  EXPECT_EQ(Log().front().window, b);

  Log().clear();
  ASSERT_NE(DestroyWindow(top), FALSE);
  const HWND expected[] = {top, a, grandchild};
  ASSERT_EQ(Log().size(), sizeof(expected) / sizeof(expected[0]));
  for (size_t i = 0; i < Log().size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Log()[i].window, expected[i]);
    EXPECT_EQ(Log()[i].message, static_cast<UINT>(WM_DESTROY));
  }
  for (HWND window : {top, a, grandchild}) EXPECT_EQ(IsWindow(window), FALSE);
}

// "DestroyWindow does not flush the thread message queue":
//   https://learn.microsoft.com/en-us/previous-versions/ms960187(v=msdn.10)
// What stays queued for the dead window is still taken, and dispatching it
// reaches no procedure.
TEST_F(CeWindowManager, DestructionLeavesTheWindowsPostedMessagesQueued) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(PostMessageW(window, kAnsweredMessage, 1, 0), FALSE);
  ASSERT_NE(DestroyWindow(window), FALSE);
  Log().clear();
  MSG msg;
  memset(&msg, 0, sizeof(msg));
  ASSERT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(msg.message, static_cast<UINT>(kAnsweredMessage));
  SetLastError(kSentinelError);
  EXPECT_EQ(DispatchMessageW(&msg), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(Log().empty());
}

// WM_CLOSE: "The DefWindowProc function calls the DestroyWindow function":
//   https://learn.microsoft.com/en-us/previous-versions/windows/embedded/ms914114(v=msdn.10)
// DefWindowProc: "If Msg is WM_SETTEXT, zero is returned":
//   https://learn.microsoft.com/en-us/previous-versions/ms960018(v=msdn.10)
TEST_F(CeWindowManager, DefaultProcessingOfCloseAndSetText) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WSTR("text"))), 0);
  Log().clear();
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  ExpectSequence(Messages(), {WM_CLOSE, WM_DESTROY});
  EXPECT_EQ(IsWindow(window), FALSE);
}

// GetWindowLong: GWL_HINSTANCE and GWL_HWNDPARENT are not among CE's
// indexes:
//   https://learn.microsoft.com/en-us/previous-versions/ms960886(v=msdn.10)
// SetWindowLong: "For Windows CE, the byte offset [...] must be a multiple of
// 4 bytes":
//   https://learn.microsoft.com/en-us/previous-versions/ms961538(v=msdn.10)
TEST_F(CeWindowManager, WindowLongsTakeWholeWordOffsetsAndCesIndexesOnly) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  struct Case {
    const char* name;
    int index;
  } const refused[] = {
      {"offset 2, inside the storage", 2},
      {"offset 1", 1},
      {"GWL_HINSTANCE", GWLP_HINSTANCE},
      {"GWL_HWNDPARENT", GWLP_HWNDPARENT},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    SetLastError(kSentinelError);
    EXPECT_EQ(GetWindowLongW(window, c.index), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    SetLastError(kSentinelError);
    EXPECT_EQ(SetWindowLongW(window, c.index, 5), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  }
  // Whole words and CE's attributes still work, the last error untouched.
  SetLastError(kSentinelError);
  EXPECT_EQ(SetWindowLongW(window, 4, 0x1234), 0);
  EXPECT_EQ(GetWindowLongW(window, 4), 0x1234);
  EXPECT_EQ(SetWindowLongW(window, GWLP_USERDATA, 9), 0);
  EXPECT_EQ(GetWindowLongW(window, GWLP_USERDATA), 9);
  EXPECT_EQ(GetLastError(), kSentinelError);
  EXPECT_NE(DestroyWindow(window), FALSE);
}

// "All windows in Windows CE implicitly have the WS_CLIPSIBLINGS and
// WS_CLIPCHILDREN styles":
//   https://library.thedatadungeon.com/msdn-2000-04/wceatl/htm/cwinimp_2.content.htm
TEST_F(CeWindowManager, EveryWindowClipsItsSiblingsAndChildren) {
  HWND top = CreateTopLevel(WS_POPUP);
  ASSERT_NE(top, nullptr);
  HWND child = CreateChild(top, 1);
  ASSERT_NE(child, nullptr);
  for (HWND window : {top, child}) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    EXPECT_EQ(style & (WS_CLIPSIBLINGS | WS_CLIPCHILDREN),
              static_cast<DWORD>(WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  }
  EXPECT_NE(DestroyWindow(top), FALSE);
}

// TranslateMessage: "If the message is WM_KEYDOWN or WM_SYSKEYDOWN, the
// return value is nonzero, regardless of the translation" (the desktop page
// names the key-up messages too):
//   https://learn.microsoft.com/en-us/previous-versions/ms931873(v=msdn.10)
TEST_F(CeWindowManager, TranslateMessageAnswersKeyUpWithFalse) {
  HWND window = CreateHeadless();
  ASSERT_NE(window, nullptr);
  struct Case {
    const char* name;
    UINT message;
    WPARAM key;
    BOOL result;
  } const cases[] = {
      {"key down, a character", WM_KEYDOWN, 'A', TRUE},
      {"key down, no character", WM_KEYDOWN, VK_F1, TRUE},
      {"key up", WM_KEYUP, 'A', FALSE},
      {"system key up", WM_SYSKEYUP, 'A', FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MSG key;
    memset(&key, 0, sizeof(key));
    key.hwnd = window;
    key.message = c.message;
    key.wParam = c.key;
    EXPECT_EQ(TranslateMessage(&key) != FALSE, c.result != FALSE);
    DrainQueue();
  }
  EXPECT_NE(DestroyWindow(window), FALSE);
}

// UnregisterClass: "hInstance: Ignored":
//   https://learn.microsoft.com/en-us/previous-versions/ms915497(v=msdn.10)
TEST(CeWindowClass, UnregisterIgnoresTheInstance) {
  TestPlatformSet(HostPlatform::kCe);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = WSTR("WrenfieldCeUnregister");
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HINSTANCE other = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x10000));
  EXPECT_NE(UnregisterClassW(WSTR("WrenfieldCeUnregister"), other), FALSE);
  SetLastError(kSentinelError);
  EXPECT_EQ(UnregisterClassW(WSTR("WrenfieldCeUnregister"), other), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  TestPlatformReset();
}

// MsgWaitForMultipleObjectsEx: "This function does not return if there is
// unread input of the specified type in the queue. It returns only when new
// input arrives", unless MWMO_INPUTAVAILABLE asks for any input:
//   https://learn.microsoft.com/en-us/previous-versions/ms961244(v=msdn.10)
TEST_F(CeWindowManager, OnlyNewInputWakesAWaitUnlessInputAvailableIsAsked) {
  const DWORD kInputArrived = WAIT_OBJECT_0;  // no handles: input is object 0
  ASSERT_NE(PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0), FALSE);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0), kInputArrived);
  MSG msg;
  ASSERT_NE(PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_NOREMOVE), FALSE);
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0),
            static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
            kInputArrived);
}

}  // namespace
}  // namespace windowtest
