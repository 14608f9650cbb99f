// A whole program on the framework whose Init succeeds: the default Init
// registers the class, a window is bound to a window object, posted
// messages run through Run and the router, idle processing deletes a
// deferred object, and the quit message's 42 comes back through Exit as
// the process exit code. Each step prints a line the test compares.

#include <stdio.h>

#include <new>

#include "framework/Application.h"
#include "framework/ProgramObjects.h"
#include "framework/WindowObject.h"
#include "tests/common/HeadlessWindow.h"

namespace {

void Say(const char* text, long value = -1) {
  if (value >= 0) {
    printf("%s %ld\n", text, value);
  } else {
    printf("%s\n", text);
  }
  fflush(stdout);
}

class LifecycleWindow : public WindowObject {
 public:
  LRESULT OnCreate(CREATESTRUCTW*) override {
    Say("OnCreate");
    return 0;
  }
  void OnTimer(WPARAM) override {}
  LRESULT OnNotify(WPARAM, LPARAM) override { return 0; }
  void OnCommand(WPARAM, LPARAM) override {}
  void OnInitMenuPopup(WPARAM, uint32_t) override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_USER) {
      Say("message", static_cast<long>(wParam));
      if (wParam == 3) {
        DestroyWindow(hWindow);
        PostQuitMessage(42);
      }
      return 0;
    }
    if (message == WM_DESTROY) Say("WM_DESTROY");
    return DefWindowProcW(hWindow, message, wParam, lParam);
  }
};

class DeferredObject : public BaseObject {
 public:
  ~DeferredObject() override { Say("deferred object deleted"); }
};

LifecycleWindow g_window;

class LifecycleApp : public Application {
 public:
  int32_t Init(HINSTANCE instance, LPWSTR commandLineText, int32_t show) override {
    int32_t atom = Application::Init(instance, commandLineText, show);
    if (atom == 0) return 0;
    HWND window = CreateHeadlessWindow(g_appName, g_hInstance, &g_window);
    if (window == nullptr) return 0;
    for (WPARAM i = 1; i <= 3; ++i) PostMessageW(window, WM_USER, i, 0);
    DeferredDeleteNode* node = new (std::nothrow) DeferredDeleteNode{nullptr, nullptr};
    if (node == nullptr) return 0;
    node->object = new (std::nothrow) DeferredObject();
    g_deferredDeletes.Add(node);
    Say("Init");
    return atom;
  }
  int32_t OnIdle(int32_t idleCount) override {
    Say("OnIdle", idleCount);
    return Application::OnIdle(idleCount);
  }
  int32_t Exit(int32_t result) override {
    Say("Exit", result);
    return Application::Exit(result);
  }
};

}  // namespace

WRENFIELD_PROGRAM_OBJECTS(LifecycleApp, "WrenfieldLifecycle");
