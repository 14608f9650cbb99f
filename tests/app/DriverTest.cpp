// The driver: Init, then Run when Init succeeded, then Exit, all through the
// application object's virtual table; Exit's result is the driver's.

#include <gtest/gtest.h>

#include <stdint.h>

#include "framework/Globals.h"
#include "tests/common/ScriptedApp.h"

namespace {

// Calls WinMain directly on the executable's single scripted application object and checks the
// returned value, the logged calls or the arguments Init saw. Each test installs lambdas for the
// steps it expects to be reached, so the framework's own Init, Run and Exit stay out of the
// picture. Because the object is shared, the fixture resets it on both sides of a test, leaving no
// callback or log entry behind.
class DriverTest : public testing::Test {
 protected:
  void SetUp() override { TheApp().Reset(); }
  void TearDown() override { TheApp().Reset(); }
};

TEST_F(DriverTest, InitFailingSkipsRunAndExitsWithZero) {
  ScriptedApp& app = TheApp();
  // Run is left unscripted here: if the driver called it, the log would gain "Run(null)" and the
  // comparison below would fail.
  app.init = [](HINSTANCE, LPWSTR, int32_t) { return 0; };
  app.exit = [](int32_t result) { return result; };
  WCHAR commandLine[] = {0};
  EXPECT_EQ(WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT), 0);
  EXPECT_EQ(app.log, (std::vector<std::string>{"Init", "Exit(0)"}));
}

// Only 0 skips Run: a negative result goes on to it like any other.
TEST_F(DriverTest, AnyNonzeroInitResultGoesOnToRun) {
  // The negative values catch a test for "greater than zero", and 0x10000 catches a result cut to
  // 16 bits, which would read as 0.
  constexpr int32_t kInitResults[] = {1, -1, INT32_MIN, 0x10000};
  for (int32_t initResult : kInitResults) {
    SCOPED_TRACE(initResult);
    ScriptedApp& app = TheApp();
    // The log accumulates, so without this the second pass would find six entries instead of
    // three.
    app.Reset();
    app.init = [initResult](HINSTANCE, LPWSTR, int32_t) { return initResult; };
    app.run = [](int32_t*) { return 5; };
    app.exit = [](int32_t result) { return result; };
    WCHAR commandLine[] = {0};
    EXPECT_EQ(WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT), 5);
    EXPECT_EQ(app.log, (std::vector<std::string>{"Init", "Run(null)", "Exit(5)"}));
  }
}

TEST_F(DriverTest, RunResultPassesThroughExitUnchanged) {
  struct Case {
    int32_t runResult;
  };
  // Init returns 1 in every case, so the 0 case also shows that Run's result, not Init's, reaches
  // Exit.
  constexpr Case cases[] = {{42}, {0}, {-1}, {0x7FFFFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runResult);
    ScriptedApp& app = TheApp();
    app.Reset();
    app.init = [](HINSTANCE, LPWSTR, int32_t) { return 1; };
    int32_t runResult = c.runResult;
    app.run = [runResult](int32_t* keepRunning) {
      EXPECT_EQ(keepRunning, nullptr);
      return runResult;
    };
    app.exit = [](int32_t result) { return result; };
    WCHAR commandLine[] = {0};
    EXPECT_EQ(WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOWDEFAULT),
              c.runResult);
    EXPECT_EQ(app.log, (std::vector<std::string>{"Init", "Run(null)",
                                                 "Exit(" + std::to_string(c.runResult) + ")"}));
  }
}

TEST_F(DriverTest, ArgumentsReachInitAsGiven) {
  ScriptedApp& app = TheApp();
  HINSTANCE seenInstance = nullptr;
  LPWSTR seenCommandLine = nullptr;
  int32_t seenShow = -1;
  app.init = [&](HINSTANCE instance, LPWSTR commandLine, int32_t show) {
    seenInstance = instance;
    seenCommandLine = commandLine;
    seenShow = show;
    return 0;
  };
  app.exit = [](int32_t result) { return result; };
  WCHAR commandLine[] = {'a', ' ', 'b', 0};
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // A made-up handle that differs from the instance, so passing the wrong one to Init would show.
  HINSTANCE previous = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1234));
  WinMain(instance, previous, commandLine, 7);
  EXPECT_EQ(seenInstance, instance);
  EXPECT_EQ(seenCommandLine, commandLine) << "only the pointer is passed on";
  EXPECT_EQ(seenShow, 7);
}

}  // namespace
