// The filter chain of Run and PumpMessages: the modeless dialog first, then
// the accelerator table with each loop's own target window, then dispatch.

#include <gtest/gtest.h>

#include <string.h>

#include "framework/LoopGlobals.h"
#include "tests/framework/FrameworkFixture.h"

namespace {

// Posts key and user messages to real windows, lets Run or PumpMessages take them from the queue,
// and reads from the RecordingWindow logs where each one ended up. The modeless dialog and the
// pump's accelerator target are globals, while the table and Run's target belong to the shared
// application. TearDown therefore clears them and destroys the table before the base fixture
// resets the application.
class FilterChainTest : public FrameworkTest {
 protected:
  void TearDown() override {
    g_hModelessDialog = nullptr;
    g_hMainWindow = nullptr;
    if (TheApp().hAccelerators != nullptr) DestroyAcceleratorTable(TheApp().hAccelerators);
    FrameworkTest::TearDown();
  }

  // An accelerator table mapping the virtual key 'A' to command 100.
  static HACCEL MakeAccelerators() {
    // FVIRTKEY alone matches the key without Shift, Ctrl or Alt.
    ACCEL entry = {FVIRTKEY, 'A', 100};
    return CreateAcceleratorTableW(&entry, 1);
  }

  // The high word 1 marks a command that came from an accelerator, the low word is its id: 65536 +
  // 100 = 65636.
  static constexpr WPARAM kAcceleratorCommand = (1u << 16) | 100u;  // MAKEWPARAM(100, 1)
};

// Keeps the commands in the order they arrived, so other messages a window receives don't disturb
// the comparison.
std::vector<RoutedCall> CommandsOf(const RecordingWindow& window) {
  std::vector<RoutedCall> commands;
  for (const RoutedCall& call : window.calls) {
    if (call.operation == "OnCommand") commands.push_back(call);
  }
  return commands;
}

TEST_F(FilterChainTest, AcceleratorGoesToEachLoopsTarget) {
  RecordingWindow& runTarget = NewObject();
  RecordingWindow& pumpTarget = NewObject();
  RecordingWindow& keyWindow = NewObject();
  HWND runWindow = CreateBound(runTarget);
  g_hMainWindow = CreateBound(pumpTarget);
  HWND window = CreateBound(keyWindow);
  ScriptedApp& app = TheApp();
  app.hAccelerators = MakeAccelerators();
  ASSERT_NE(app.hAccelerators, nullptr);
  // Run sends commands to this window, PumpMessages to g_hMainWindow; two different windows show
  // which one each loop used.
  app.hMainWindow = runWindow;

  PostMessageW(window, WM_KEYDOWN, 'A', 0x001E0001);
  // The platform hands out this quit only once no posted message is left, so Run sees the key
  // first.
  PostQuitMessage(0);
  EXPECT_EQ(app.Run(nullptr), 0);
  EXPECT_EQ(CommandsOf(runTarget),
            (std::vector<RoutedCall>{{"OnCommand", 0, kAcceleratorCommand, 0}}));
  EXPECT_TRUE(keyWindow.Messages().empty()) << "a translated key is not dispatched";

  PostMessageW(window, WM_KEYDOWN, 'A', 0x001E0001);
  // No quit is needed here, as the pump returns when the queue is empty.
  app.PumpMessages();
  EXPECT_EQ(CommandsOf(pumpTarget),
            (std::vector<RoutedCall>{{"OnCommand", 0, kAcceleratorCommand, 0}}));
  // Still the one command from Run: the second key did not go there.
  EXPECT_EQ(CommandsOf(runTarget).size(), 1u);
}

TEST_F(FilterChainTest, UnmatchedKeyIsTranslatedAndDispatched) {
  RecordingWindow& keyWindow = NewObject();
  HWND window = CreateBound(keyWindow);
  TheApp().hAccelerators = MakeAccelerators();
  TheApp().hMainWindow = window;
  PostMessageW(window, WM_KEYDOWN, 'B', 0x00300001);
  TheApp().PumpMessages();
  // TranslateMessage posts the key's character, which the same pump
  // dispatches after the key itself.
  EXPECT_EQ(keyWindow.calls, (std::vector<RoutedCall>{{"WindowProc", WM_KEYDOWN, 'B', 0x00300001},
                                                      {"WindowProc", WM_CHAR, 'b', 0x00300001}}));
  EXPECT_TRUE(CommandsOf(keyWindow).empty());
}

// Dialogs need a display under Wine.
using FilterChainDisplayTest = FilterChainTest;

// Global because the dialog procedure is a plain callback that cannot capture a test's locals.
std::vector<UINT> g_dialogMessages;

INT_PTR CALLBACK RecordingDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  // Leaves out lower-numbered system messages such as WM_INITDIALOG.
  if (message >= WM_USER) g_dialogMessages.push_back(message);
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

HWND CreateModelessDialog() {
  // A template with no controls: the header, then empty menu, class and
  // title arrays (one WORD each).
  alignas(4) unsigned char buffer[sizeof(DLGTEMPLATE) + 3 * sizeof(WORD)] = {};
  DLGTEMPLATE dialog = {};
  dialog.style = static_cast<DWORD>(WS_POPUP);
  dialog.cx = 50;
  dialog.cy = 30;
  // Only the header is copied; the three WORDs behind it stay 0, which stands for no menu, the
  // default dialog class and an empty title.
  memcpy(buffer, &dialog, sizeof(dialog));
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                    reinterpret_cast<LPCDLGTEMPLATEW>(buffer), nullptr,
                                    RecordingDialogProc, 0);
}

TEST_F(FilterChainDisplayTest, ModelessDialogTakesOnlyItsOwnMessages) {
  g_dialogMessages.clear();
  HWND dialog = CreateModelessDialog();
  ASSERT_NE(dialog, nullptr);
  g_hModelessDialog = dialog;
  RecordingWindow& object = NewObject();
  HWND window = CreateBound(object);

  // Were this message also dispatched after the dialog had taken it, the procedure would record it
  // twice.
  PostMessageW(dialog, WM_USER + 1, 0, 0);
  PostMessageW(window, WM_USER + 2, 0, 0);
  PostQuitMessage(0);
  EXPECT_EQ(TheApp().Run(nullptr), 0);
  EXPECT_EQ(g_dialogMessages, std::vector<UINT>{WM_USER + 1}) << "handled once, by the dialog";
  EXPECT_EQ(object.Messages(), std::vector<UINT>{WM_USER + 2});
  // The fixture destroys only windows made by its own helpers, so the test destroys this one.
  DestroyWindow(dialog);
}

}  // namespace
