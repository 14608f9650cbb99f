// Modeless dialogs from in-memory templates and IsDialogMessageW. Dialogs
// are top-level windows: under Wine they need a display.

#include <string.h>

#include "tests/platform/window/WindowTestSupport.h"

namespace windowtest {
namespace {

// Creates a modeless dialog from a template built in memory and checks which messages its
// procedure receives, at creation and when IsDialogMessageW is handed hand-made messages. Create()
// passes the template to the system together with RecordingDialogProc, which appends what it
// receives to one shared log that the tests read back. Creation writes to that log too, so a test
// about later messages clears it first. The fixture empties the log around each test and destroys
// the dialog in TearDown().
std::vector<Recorded>& DialogLog() {
  static std::vector<Recorded> log;
  return log;
}

INT_PTR CALLBACK RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogLog().push_back(Recorded{dialog, message, wParam, lParam});
  // FALSE leaves a message to the dialog manager's default handling, which is what answers queries
  // such as DM_GETDEFID. TRUE for WM_INITDIALOG lets the system set the initial focus.
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A template in DWORD-aligned storage: the header, no menu, the default
// class, an empty title and optionally one default push button IDOK.
struct Template {
  alignas(4) BYTE bytes[128];

  explicit Template(bool withButton) {
    // The zero fill also supplies the three empty WORDs after the header and the unused rest of
    // the buffer.
    memset(bytes, 0, sizeof(bytes));
    DLGTEMPLATE header;
    memset(&header, 0, sizeof(header));
    header.style = WS_POPUP | WS_CAPTION;
    // Must match the number of item templates that follow, because the system reads that many.
    header.cdit = withButton ? 1 : 0;
    header.cx = 100;
    header.cy = 50;
    memcpy(bytes, &header, sizeof(header));
    size_t at = sizeof(DLGTEMPLATE) + 3 * sizeof(WORD);  // menu, class, title: none
    if (!withButton) return;
    // Each item must start on a DWORD boundary. The header takes 18 bytes and the three WORDs 6,
    // so the offset is already 24 and stays 24; the item then ends at 42 and its tail at 54, well
    // within the 128 bytes.
    at = (at + 3) & ~static_cast<size_t>(3);
    DLGITEMTEMPLATE item;
    memset(&item, 0, sizeof(item));
    item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    item.x = 5;
    item.y = 5;
    item.cx = 40;
    item.cy = 14;
    item.id = IDOK;
    memcpy(bytes + at, &item, sizeof(item));
    at += sizeof(DLGITEMTEMPLATE);
    const WORD tail[] = {0xFFFF, 0x0080, 'O', 'K', 0, 0};  // button class, title, no data
    memcpy(bytes + at, tail, sizeof(tail));
  }
  LPCDLGTEMPLATEW get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(bytes); }
};

class DialogDisplay : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    DialogLog().clear();
  }
  void TearDown() override {
    // Null when creation failed. Destroying the dialog sends it more messages, so the log is
    // cleared only afterwards.
    if (dialog != nullptr) {
      EXPECT_NE(DestroyWindow(dialog), FALSE);
    }
    DialogLog().clear();
    WindowTest::TearDown();
  }
  void Create(bool withButton, LPARAM param) {
    // A local is enough: the system needs the template only during the creation call.
    Template dialogTemplate(withButton);
    dialog = CreateDialogIndirectParamW(instance, dialogTemplate.get(), nullptr,
                                        RecordingDialogProc, param);
    ASSERT_NE(dialog, nullptr);
    // Empties the queue but not the log, so WM_INITDIALOG can still be read as entry 0.
    DrainQueue();
  }
  // The dialog procedure's messages after creation that the table names.
  std::vector<UINT> DialogMessages() const {
    // Copies the whole log in order; it holds only later messages if the caller cleared it after
    // Create().
    std::vector<UINT> messages;
    for (const Recorded& entry : DialogLog()) messages.push_back(entry.message);
    return messages;
  }
  MSG MessageFor(HWND window, UINT message, WPARAM wParam) const {
    MSG msg;
    memset(&msg, 0, sizeof(msg));
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    // In a key message this is a repeat count of one.
    msg.lParam = 1;
    return msg;
  }

  HWND dialog = nullptr;
};

TEST_F(DialogDisplay, TheDialogProcedureStartsWithInitDialog) {
  Create(/*withButton=*/false, 0x55);
  ASSERT_FALSE(DialogLog().empty());
  // Observed under Wine: nothing of the window's creation reaches it.
  EXPECT_EQ(DialogLog()[0].message, static_cast<UINT>(WM_INITDIALOG));
  // With no control in the template there is none to offer the focus to, hence zero; lParam is the
  // value given to Create().
  EXPECT_EQ(DialogLog()[0].wParam, 0u);
  EXPECT_EQ(DialogLog()[0].lParam, 0x55);
  EXPECT_EQ(DialogLog()[0].window, dialog);
}

TEST_F(DialogDisplay, IsDialogMessageHandlesTheDialogsOwnMessages) {
  Create(/*withButton=*/false, 0);
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    std::vector<UINT> expected;  // what the dialog procedure sees
    WPARAM command;              // WM_COMMAND's wParam, when one is sent
  } const cases[] = {
      // Observed under Wine.
      {"escape", WM_KEYDOWN, VK_ESCAPE, {WM_GETDLGCODE, WM_COMMAND}, IDCANCEL},
      {"return", WM_KEYDOWN, VK_RETURN, {WM_GETDLGCODE, DM_GETDEFID, WM_COMMAND}, IDOK},
      {"tab", WM_KEYDOWN, VK_TAB, {WM_GETDLGCODE, WM_NEXTDLGCTL}, 0},
      {"other message", WM_USER + 9, 0, {WM_USER + 9}, 0},
      {"key up", WM_KEYUP, VK_ESCAPE, {WM_KEYUP}, 0},
  };
  // The rows share one dialog: nothing reacts to the IDCANCEL or IDOK command by closing it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogLog().clear();
    MSG msg = MessageFor(dialog, c.message, c.wParam);
    EXPECT_NE(IsDialogMessageW(dialog, &msg), FALSE);
    ExpectSequence(DialogMessages(), c.expected);
    // Checks only the commands that are present; the sequence check above is what proves that one
    // was sent. Rows without a command leave their zero unused.
    for (const Recorded& entry : DialogLog()) {
      if (entry.message == WM_COMMAND) {
        EXPECT_EQ(entry.wParam, c.command);
        EXPECT_EQ(entry.lParam, 0);  // no control with that identifier
      }
    }
    DrainQueue();
  }
}

TEST_F(DialogDisplay, IsDialogMessageLeavesOtherWindowsAlone) {
  Create(/*withButton=*/false, 0);
  HWND other = CreateHeadless();
  ASSERT_NE(other, nullptr);
  // Creating the second window may have logged messages, and both logs must be empty for the final
  // checks to mean anything.
  Log().clear();
  DialogLog().clear();
  struct Case {
    const char* name;
    HWND window;
    UINT message;
  } const cases[] = {
      {"key for another window", other, WM_KEYDOWN},
      {"message for another window", other, WM_USER},
      {"thread message", nullptr, WM_USER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Escape would give the dialog an IDCANCEL command if the key were wrongly taken as its own.
    MSG msg = MessageFor(c.window, c.message, VK_ESCAPE);
    // FALSE tells a message loop that the message is still its own to translate and dispatch.
    EXPECT_EQ(IsDialogMessageW(dialog, &msg), FALSE);
  }
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(DialogLog().empty());
  EXPECT_NE(DestroyWindow(other), FALSE);
}

TEST_F(DialogDisplay, ControlsOfTheTemplateBelongToTheDialog) {
  Create(/*withButton=*/true, 0);
  HWND button = GetDlgItem(dialog, IDOK);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(GetParent(button), dialog);
  EXPECT_NE(IsChild(dialog, button), FALSE);
  ASSERT_FALSE(DialogLog().empty());
  // Observed under Wine: WM_INITDIALOG names the first tab stop.
  EXPECT_EQ(DialogLog()[0].message, static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(DialogLog()[0].wParam, reinterpret_cast<WPARAM>(button));

  struct Case {
    const char* name;
    WPARAM key;
    WPARAM command;
    LPARAM control;
  } const cases[] = {
      {"escape", VK_ESCAPE, IDCANCEL, 0},
      {"return", VK_RETURN, IDOK, reinterpret_cast<LPARAM>(button)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogLog().clear();
    // The key is addressed to the button, as when it has the focus; IsDialogMessageW also accepts
    // messages for the dialog's children.
    MSG msg = MessageFor(button, WM_KEYDOWN, c.key);
    EXPECT_NE(IsDialogMessageW(dialog, &msg), FALSE);
    std::vector<Recorded> commands;
    for (const Recorded& entry : DialogLog()) {
      if (entry.message == WM_COMMAND) commands.push_back(entry);
    }
    // Asserted, not just expected, because the next lines index the first entry.
    ASSERT_EQ(commands.size(), 1u);
    // The low word is the identifier. Return finds the IDOK button and passes its handle, while
    // Escape has no IDCANCEL control to name and passes 0.
    EXPECT_EQ(LOWORD(commands[0].wParam), c.command);
    EXPECT_EQ(commands[0].lParam, c.control);
    DrainQueue();
  }
}

}  // namespace
}  // namespace windowtest
