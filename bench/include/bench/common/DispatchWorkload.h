// The message-dispatch workload shared by the stand-in's benchmarks and the
// Win32 timing program: the same windows, the same batches, and the two
// loops compared, the framework's (Application::Run through
// RouterWindowProc to a WindowObject) and a bare
// GetMessageW/TranslateMessage/DispatchMessageW loop.
#pragma once

#include <stdint.h>

#include "framework/Application.h"
#include "framework/HeadlessWindow.h"
#include "platform/Win32.h"

// The message every batch carries; both procedures count it.
constexpr UINT kBenchMessage = WM_USER + 1;

enum class Targets {
  OneWindow,   // every message to the first window: the router's cache hits
  TwoWindows,  // alternating between two windows: every look-up misses
};

enum class Loop {
  Bare,       // GetMessageW / TranslateMessage / DispatchMessageW
  Framework,  // Application::Run, FilterAndDispatch, RouterWindowProc
};

// A window object that counts the benchmark's messages.
class CountingWindow : public HeadlessWindow {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  uint64_t received = 0;
};

class DispatchWorkload {
 public:
  // Registers the application's window class (through Application::Init,
  // so its procedure is RouterWindowProc) and a bare class whose procedure
  // counts directly, and creates two headless windows of each. False
  // when any step is refused.
  bool SetUp();
  // Destroys the windows and removes both classes.
  void TearDown();

  // Posts `count` benchmark messages to the loop's windows, then the quit
  // message. Not part of what is timed.
  bool Post(Loop loop, Targets targets, uint32_t count);
  // Takes and dispatches everything posted, up to and including the quit
  // message. Returns the benchmark messages the procedures received.
  uint64_t Drain(Loop loop);

 private:
  Application app;
  CountingWindow objects[2];
  HWND routed[2] = {nullptr, nullptr};
  HWND bare[2] = {nullptr, nullptr};
  HINSTANCE instance = nullptr;
};
