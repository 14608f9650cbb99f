// The recording window class and fixture of the window manager's
// conformance tests.

#include "tests/platform/window/WindowTestSupport.h"
#include "tests/common/HeadlessWindow.h"

#include <stdio.h>

#if WRENFIELD_STAND_IN
// The stand-in's profile control; the real API has one platform only.
#include "testing/Platform.h"
#endif

namespace windowtest {

// Gives window tests a class whose procedure logs each message it receives and answers a few from
// settings the test can change. The log and the answers are function statics shared by the whole
// process, so the fixture resets both around every test. A test creates a window, provokes
// messages, then reads the log back and compares the sequence. Windows must be destroyed before
// TearDown, because the class is unregistered there.
std::vector<Recorded>& Log() {
  static std::vector<Recorded> log;
  return log;
}

Answers& CurrentAnswers() {
  static Answers answers;
  return answers;
}

// Records before answering, so a message that refuses creation still appears in the log.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Log().push_back(Recorded{window, message, wParam, lParam});
  Answers& answers = CurrentAnswers();
  switch (message) {
    case WM_NCCREATE:
      // Any answer but TRUE skips DefWindowProcW; FALSE here makes window creation fail.
      if (answers.ncCreate != TRUE) return answers.ncCreate;
      break;
    case WM_CREATE:
      answers.createParamSeen = reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams;
      // An answer of -1 makes the system destroy the window and creation return null.
      return answers.create;
    case kAnsweredMessage:
      return kAnswer;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<UINT> Messages(HWND window) {
  std::vector<UINT> messages;
  for (const Recorded& entry : Log()) {
    // A null `window` selects the messages of every window, in arrival order.
    if (window == nullptr || entry.window == window) messages.push_back(entry.message);
  }
  return messages;
}

namespace {

std::string Hex(UINT message) {
  // Large enough for any 32-bit value: "0x", eight digits and the NUL take 11.
  char text[16];
  snprintf(text, sizeof(text), "0x%04x", message);
  return text;
}

std::string Join(const std::vector<UINT>& messages) {
  std::string text;
  for (UINT message : messages) {
    if (!text.empty()) text += ' ';
    text += Hex(message);
  }
  return text;
}

}  // namespace

void ExpectSequenceAt(const char* file, int line, const std::vector<UINT>& actual,
                      const std::vector<UINT>& expected) {
  // Finds the common prefix: {1, 2} against {1, 2, 3} stops at 2, and the unequal lengths then
  // make it a failure at message 2.
  size_t first = 0;
  while (first < actual.size() && first < expected.size() && actual[first] == expected[first]) {
    ++first;
  }
  if (first == actual.size() && first == expected.size()) return;
  ADD_FAILURE_AT(file, line) << "the sequences differ first at message " << first
                             << "\n  actual:   " << Join(actual)
                             << "\n  expected: " << Join(expected);
}

void WindowTest::SetUp() {
  instance = GetModuleHandleW(nullptr);
  // A name of its own for every test, so no test sees another's class.
  static int serial = 0;
  std::string name = std::string("WrenfieldWindowTest") + std::to_string(++serial);
  nameStorage.assign(name.begin(), name.end());
  nameStorage.push_back(0);
  // Points into `nameStorage`, which must stay unchanged until TearDown unregisters by this name.
  className = nameStorage.data();

  WNDCLASSW windowClass;
  windowClass.style = 0;
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = kWindowExtra;
  windowClass.hInstance = instance;
  windowClass.hIcon = nullptr;
  windowClass.hCursor = nullptr;
  windowClass.hbrBackground = nullptr;
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = className;
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  Log().clear();
  CurrentAnswers() = Answers();
  DrainQueue();
}

void WindowTest::TearDown() {
  DrainQueue();
  CurrentAnswers() = Answers();
  // Fails (and says so) when a test left a window of the class alive.
  EXPECT_NE(UnregisterClassW(className, instance), FALSE) << "error " << GetLastError();
  Log().clear();
}

HWND WindowTest::CreateHeadless(LPVOID param) {
  return CreateHeadlessWindow(className, instance, param, WSTR("test"));
}

// Returns the handle value after destroying its window, for calls on a dead window; null if
// creation failed.
HWND WindowTest::DeadWindowAt(const char* file, int line) {
  HWND window = CreateHeadless();
  if (window == nullptr) {
    ADD_FAILURE_AT(file, line) << "no window to destroy: error " << GetLastError();
  } else if (DestroyWindow(window) == FALSE) {
    ADD_FAILURE_AT(file, line) << "the window was not destroyed: error " << GetLastError();
  }
  return window;
}

void WindowTest::DrainQueue() {
  MSG msg;
  // Posted messages are removed without being dispatched, so they don't reach RecordingProc from
  // here.
  while (PeekMessageW(&msg, /*hWnd=*/nullptr, 0, 0, PM_REMOVE) != FALSE) {
  }
}

void DesktopWindowTest::SetUp() {
#if WRENFIELD_STAND_IN
  // Set before the base SetUp, so the class is registered under the desktop profile.
  TestPlatformSet(HostPlatform::kDesktop);
#endif
  WindowTest::SetUp();
}

void DesktopWindowTest::TearDown() {
  // Runs before the profile is reset, so the class is unregistered under the profile it was
  // registered in.
  WindowTest::TearDown();
#if WRENFIELD_STAND_IN
  TestPlatformReset();
#endif
}

}  // namespace windowtest
