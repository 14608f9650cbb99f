// Accelerator tables and TranslateAcceleratorW.

#include <string.h>

#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

// Feeds hand-built key messages to TranslateAcceleratorW and checks which of them turn into
// commands. The fixture gives every test a two-entry table, Ctrl+S and F1, and a message-only
// window whose messages are recorded in Log(). SetModifiers decides which keys count as held and
// Key builds the message, so a match depends on both. Results are read from the return value, the
// log and the last error.
constexpr DWORD kSentinelError = 0xdeadbeef;
constexpr WORD kSaveCommand = 100;
constexpr WORD kHelpCommand = 101;

class Accelerators : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ACCEL entries[] = {
        {FVIRTKEY | FCONTROL, 'S', kSaveCommand},
        {FVIRTKEY, VK_F1, kHelpCommand},
    };
    table = CreateAcceleratorTableW(entries, 2);
    ASSERT_NE(table, nullptr);
    window = CreateHeadless();
    ASSERT_NE(window, nullptr);
    Log().clear();
  }
  void TearDown() override {
    SetModifiers({});
    EXPECT_NE(DestroyWindow(window), FALSE);
    if (table != nullptr) {
      EXPECT_NE(DestroyAcceleratorTable(table), FALSE);
    }
    WindowTest::TearDown();
  }
  // Presses exactly these keys in the thread's keyboard state.
  static void SetModifiers(std::initializer_list<int> keys) {
    BYTE state[256];
    memset(state, 0, sizeof(state));
    for (int key : keys) state[key] = 0x80;
    ASSERT_NE(SetKeyboardState(state), FALSE);
  }
  MSG Key(UINT message, WPARAM key) const {
    MSG msg;
    memset(&msg, 0, sizeof(msg));
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = key;
    msg.lParam = 1;
    return msg;
  }

  HACCEL table = nullptr;
  HWND window = nullptr;
};

TEST_F(Accelerators, MatchingKeysBecomeSentCommands) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM key;
    bool control;
    WORD command;  // 0: no match
  } const cases[] = {
      {"plain virtual key", WM_KEYDOWN, VK_F1, false, kHelpCommand},
      // Observed under Wine: the modifiers come from the keyboard state, so
      // WM_SYSKEYDOWN without Alt down matches an entry without FALT.
      {"system key down", WM_SYSKEYDOWN, VK_F1, false, kHelpCommand},
      {"with its modifier", WM_KEYDOWN, 'S', true, kSaveCommand},
      {"without its modifier", WM_KEYDOWN, 'S', false, 0},
      {"extra modifier", WM_KEYDOWN, VK_F1, true, 0},
      {"key up", WM_KEYUP, VK_F1, false, 0},
      {"character", WM_CHAR, VK_F1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    if (c.control) {
      SetModifiers({VK_CONTROL, VK_LCONTROL});
    } else {
      SetModifiers({});
    }
    MSG msg = Key(c.message, c.key);
    EXPECT_EQ(TranslateAcceleratorW(window, table, &msg), c.command != 0 ? 1 : 0);
    if (c.command == 0) {
      EXPECT_TRUE(Log().empty());
      continue;
    }
    // Sent while the call runs: nothing waits in the queue.
    ASSERT_EQ(Log().size(), 1u);
    EXPECT_EQ(Log()[0].window, window);
    EXPECT_EQ(Log()[0].message, static_cast<UINT>(WM_COMMAND));
    // The high word 1 marks an accelerator as the source: for Ctrl+S, command 100, the value is
    // 0x00010064.
    EXPECT_EQ(Log()[0].wParam, MAKEWPARAM(c.command, 1));
    EXPECT_EQ(Log()[0].lParam, 0);
    MSG queued;
    EXPECT_EQ(PeekMessageW(&queued, /*hWnd=*/nullptr, 0, 0, PM_REMOVE), FALSE);
  }
}

TEST_F(Accelerators, MissingTablesAndWindowsTranslateNothing) {
  MSG msg = Key(WM_KEYDOWN, VK_F1);
  SetLastError(kSentinelError);
  EXPECT_EQ(TranslateAcceleratorW(window, nullptr, &msg), 0);
  EXPECT_EQ(TranslateAcceleratorW(nullptr, table, &msg), 0);

  ASSERT_NE(DestroyAcceleratorTable(table), FALSE);
  EXPECT_EQ(TranslateAcceleratorW(window, table, &msg), 0);
  EXPECT_EQ(DestroyAcceleratorTable(table), FALSE);
  // Keeps TearDown from destroying the same handle again.
  table = nullptr;
  // Observed under Wine: the last error is left alone.
  EXPECT_EQ(GetLastError(), kSentinelError);
  EXPECT_TRUE(Log().empty());
}

TEST_F(Accelerators, AnEmptyTableIsRefused) {
  ACCEL entry = {FVIRTKEY, VK_F1, kHelpCommand};
  SetLastError(kSentinelError);
  EXPECT_EQ(CreateAcceleratorTableW(&entry, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Accelerators, KeyboardStateReadsBackThroughGetKeyState) {
  SetModifiers({VK_SHIFT});
  // The down bit is the sign bit of the returned SHORT, so a held key reads as negative.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  BYTE state[256];
  // 0xEE has the 0x80 bit set, so a buffer left unfilled would fail the VK_CONTROL check below.
  memset(state, 0xEE, sizeof(state));
  ASSERT_NE(GetKeyboardState(state), FALSE);
  EXPECT_NE(state[VK_SHIFT] & 0x80, 0);
  EXPECT_EQ(state[VK_CONTROL] & 0x80, 0);
}

}  // namespace
}  // namespace windowtest
