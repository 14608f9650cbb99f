// Shared pieces of the window manager's conformance tests: a window class
// whose procedure records every message, expected-sequence checks, and a
// fixture that leaves no class, window or queued message behind. Uses only
// the platform boundary, so the same tests run against the stand-in and,
// built with MinGW, against the real API.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Win32.h"

namespace windowtest {

struct Recorded {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// What the recording procedure saw, in order.
std::vector<Recorded>& Log();
// The procedure's answers: WM_NCCREATE and WM_CREATE results, and a fixed
// answer for WM_USER + 5.
struct Answers {
  LRESULT ncCreate = TRUE;
  LRESULT create = 0;
  void* createParamSeen = reinterpret_cast<void*>(0xdeadbeef);
};
Answers& CurrentAnswers();
constexpr UINT kAnsweredMessage = WM_USER + 5;
constexpr LRESULT kAnswer = 1234;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The messages of the log, optionally only those of `window`.
std::vector<UINT> Messages(HWND window = nullptr);

// Compares a message sequence with an expected table, naming the first
// difference; a failure points at the caller's line.
void ExpectSequenceAt(const char* file, int line, const std::vector<UINT>& actual,
                      const std::vector<UINT>& expected);
#define ExpectSequence(...) ::windowtest::ExpectSequenceAt(__FILE__, __LINE__, __VA_ARGS__)

// A fixture with one registered recording class (with 8 bytes of window
// storage) that removes it, and empties the queue, afterwards.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates a headless window of the fixture's class: hidden and top-level
  // (tests/common/HeadlessWindow.h).
  HWND CreateHeadless(LPVOID param = nullptr);
  // A handle that named a window which no longer exists (DeadWindow(): a
  // failure to make one points at the caller's line).
  HWND DeadWindowAt(const char* file, int line);
#define DeadWindow() DeadWindowAt(__FILE__, __LINE__)
  void DrainQueue();

  HINSTANCE instance = nullptr;
  const WCHAR* className = nullptr;
  static constexpr int kWindowExtra = 8;

 private:
  std::vector<WCHAR> nameStorage;
};

// The fixture for the desktop's behaviour where Windows CE documents
// another (docs/PLATFORM.md): on the stand-in it selects the desktop
// profile for the test, whichever profile the run chose; the real API is
// the desktop already.
class DesktopWindowTest : public WindowTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace windowtest
