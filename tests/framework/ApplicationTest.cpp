// The default Init and Exit, and what the application's destructor leaves
// alone.

#include "framework/Application.h"

#include <gtest/gtest.h>

#include <new>

#include "framework/Globals.h"
#include "tests/common/HeapGuard.h"
#include "tests/common/Probe.h"
#include "tests/common/ScriptedApp.h"

namespace {

// Checks an Application from construction through Init and Exit to destruction. Most tests share
// the object from TheApp() and work on process-wide state: g_hInstance, the window class
// registered under g_appName, and the g_deferredDeletes list. The fixture therefore resets these
// around each test, so that one test's class or nodes do not reach the next. Results are observed
// from outside: trying to register a second class of the same name tells whether the first still
// exists, and a DeletionLog tells which objects were destroyed.
class ApplicationTest : public testing::Test {
 protected:
  void SetUp() override {
    TheApp().Reset();
    g_hInstance = nullptr;
  }
  void TearDown() override {
    (void)UnregisterClassW(g_appName, g_hInstance);
    g_deferredDeletes.Clear();
    g_hInstance = nullptr;
    TheApp().Reset();
  }
};

TEST_F(ApplicationTest, ConstructorStartsEverythingAtZero) {
  HeapLeakCheck leaks;
  Application* app = new (std::nothrow) Application();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->commandLine, nullptr);
  EXPECT_EQ(app->showCommand, 0);
  EXPECT_EQ(app->hAccelerators, nullptr);
  EXPECT_EQ(app->hMainWindow, nullptr);
  EXPECT_EQ(app->extraText.Capacity(), 0) << "extraText starts without storage";
  // Reads a character although the capacity is 0, so Text() must give a terminated empty string
  // even without storage.
  EXPECT_EQ(app->extraText.Text()[0], 0);
  delete app;
}

TEST_F(ApplicationTest, DefaultInitStoresArgumentsAndReturnsClassAtom) {
  ScriptedApp& app = TheApp();
  WCHAR commandLine[] = {'-', 'x', 0};
  HINSTANCE instance = GetModuleHandleW(nullptr);
  int32_t atom = app.Init(instance, commandLine, SW_SHOWDEFAULT);
  EXPECT_NE(atom, 0);
  EXPECT_LE(atom, 0xFFFF);
  EXPECT_EQ(g_hInstance, instance);
  // Compares pointers, not text: Init keeps the caller's buffer, which must outlive every use of
  // commandLine.
  EXPECT_EQ(app.commandLine, commandLine);
  EXPECT_EQ(app.showCommand, SW_SHOWDEFAULT);
  EXPECT_EQ(app.log, (std::vector<std::string>{"Init", "RegisterWindowClass"}));

  // The class is registered under the application's name and the router.
  WNDCLASSW probe = {};
  probe.lpfnWndProc = DefWindowProcW;
  probe.hInstance = instance;
  probe.lpszClassName = g_appName;
  EXPECT_EQ(RegisterClassW(&probe), 0) << "the name is already taken";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(ApplicationTest, DefaultInitReturnsZeroWhenRegistrationFails) {
  ScriptedApp& app = TheApp();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WCHAR commandLine[] = {0};
  ASSERT_NE(app.Init(instance, commandLine, 1), 0);
  // The first Init's class causes this failure, and TearDown removes it.
  EXPECT_EQ(app.Init(instance, commandLine, 1), 0) << "the class exists already";
}

// Whatever RegisterWindowClass answers is Init's result, not a yes or no.
TEST_F(ApplicationTest, DefaultInitReturnsRegisterWindowClassResultUnchanged) {
  // 0xC123 is 49443; cut to a signed 16-bit value it would come back as -16093, and turned into a
  // yes or no it would come back as 1.
  constexpr uint32_t kAtoms[] = {0, 1, 0xC123, 0xFFFF};
  for (uint32_t atom : kAtoms) {
    SCOPED_TRACE(atom);
    ScriptedApp& app = TheApp();
    app.Reset();
    app.registerWindowClass = [atom] { return atom; };
    WCHAR commandLine[] = {0};
    EXPECT_EQ(app.Init(GetModuleHandleW(nullptr), commandLine, 1), static_cast<int32_t>(atom));
  }
}

// The window class goes first: when UnregisterWindowClass runs, the
// deferred objects are all still there.
TEST_F(ApplicationTest, ExitUnregistersBeforeItEmptiesTheList) {
  ScriptedApp& app = TheApp();
  DeletionLog deleted;
  ASSERT_TRUE(g_deferredDeletes.Add(
      new (std::nothrow) DeferredDeleteNode{nullptr, new (std::nothrow) Probe(deleted, 1)}));
  // With one object in the list the hook can only store 0 or 1, so 99 remaining means that it
  // never ran.
  size_t deletedAtUnregister = 99;
  app.unregisterWindowClass = [&] {
    deletedAtUnregister = deleted.ids.size();
    // Even when the removal reports failure, Exit must still empty the list and return 3.
    return FALSE;
  };
  EXPECT_EQ(app.Exit(3), 3);
  EXPECT_EQ(deletedAtUnregister, 0u) << "the list was emptied before the class was removed";
  EXPECT_EQ(deleted.ids, std::vector<int>{1});
}

TEST_F(ApplicationTest, ExitRemovesClassEmptiesListAndReturnsArgument) {
  ScriptedApp& app = TheApp();
  WCHAR commandLine[] = {0};
  ASSERT_NE(app.Init(GetModuleHandleW(nullptr), commandLine, 1), 0);
  DeletionLog deleted;
  ASSERT_TRUE(g_deferredDeletes.Add(
      new (std::nothrow) DeferredDeleteNode{nullptr, new (std::nothrow) Probe(deleted, 1)}));
  app.log.clear();
  EXPECT_EQ(app.Exit(42), 42);
  EXPECT_EQ(app.log, (std::vector<std::string>{"Exit(42)", "UnregisterWindowClass"}));
  EXPECT_EQ(deleted.ids, std::vector<int>{1});
  EXPECT_EQ(g_deferredDeletes.head, nullptr);
  EXPECT_EQ(UnregisterClassW(g_appName, g_hInstance), 0) << "the class is gone";
}

// Exit asks for the removal whatever g_hInstance holds: a class registered
// while it was null is removed too.
TEST_F(ApplicationTest, ExitUnregistersWhenInstanceIsNull) {
  ScriptedApp& app = TheApp();
  ASSERT_EQ(g_hInstance, nullptr);
  // Registers directly instead of through Init, which would set g_hInstance.
  ASSERT_NE(app.RegisterWindowClass(), 0u);
  app.log.clear();
  EXPECT_EQ(app.Exit(6), 6);
  EXPECT_EQ(app.log, (std::vector<std::string>{"Exit(6)", "UnregisterWindowClass"}));
  WNDCLASSW probe = {};
  probe.lpfnWndProc = DefWindowProcW;
  probe.lpszClassName = g_appName;
  EXPECT_NE(RegisterClassW(&probe), 0) << "the class is still registered";
  // Removes the probe's own class, registered just above with a null instance.
  EXPECT_NE(UnregisterClassW(g_appName, nullptr), 0);
}

TEST_F(ApplicationTest, ExitReturnsArgumentWhenNothingToRemove) {
  ScriptedApp& app = TheApp();
  for (int32_t result : {0, 3, -5}) {
    SCOPED_TRACE(result);
    EXPECT_EQ(app.Exit(result), result);
  }
}

TEST_F(ApplicationTest, DestructorCallsNeitherExitNorUnregisterAndLeavesList) {
  DeletionLog deleted;
  DeferredDeleteNode* node =
      new (std::nothrow) DeferredDeleteNode{nullptr, new (std::nothrow) Probe(deleted, 9)};
  ASSERT_TRUE(g_deferredDeletes.Add(node));
  {
    ScriptedApp local;
    WCHAR commandLine[] = {0};
    ASSERT_NE(local.Init(GetModuleHandleW(nullptr), commandLine, 1), 0);
    local.log.clear();
  }  // destroying it must neither remove the class nor touch the list
  EXPECT_TRUE(deleted.ids.empty());
  EXPECT_EQ(g_deferredDeletes.head, node);
  WNDCLASSW probe = {};
  probe.lpfnWndProc = DefWindowProcW;
  // Must be the instance given to Init: under another one the same name could be registered again,
  // and the check would prove nothing.
  probe.hInstance = GetModuleHandleW(nullptr);
  probe.lpszClassName = g_appName;
  EXPECT_EQ(RegisterClassW(&probe), 0) << "the class is still registered";
  g_deferredDeletes.Clear();  // while `deleted` still exists
  EXPECT_EQ(deleted.ids, std::vector<int>{9});
}

}  // namespace
