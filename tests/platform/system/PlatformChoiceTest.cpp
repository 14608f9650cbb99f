// The stand-in's choice of platform: the setting's values, the default, and
// the one line a value it does not know gives.

#include <gtest/gtest.h>

#include <string>

#include "testing/Platform.h"

namespace {

// Checks how a setting's text becomes a platform and how a test's override is undone. The table
// test captures stderr around each parse, so both the result and the exact warning, or its
// absence, are compared.
TEST(PlatformChoiceTest, SettingValuesAndDefault) {
  struct Case {
    const char* value;
    HostPlatform expected;
    bool warns;
  };
  // Letter case is ignored but spaces are not trimmed: "Desktop" is accepted, while "desktop "
  // warns and falls back to kCe.
  constexpr Case cases[] = {
      {nullptr, HostPlatform::kCe, false},        {"", HostPlatform::kCe, false},
      {"ce", HostPlatform::kCe, false},           {"CE", HostPlatform::kCe, false},
      {"desktop", HostPlatform::kDesktop, false}, {"Desktop", HostPlatform::kDesktop, false},
      {"wince", HostPlatform::kCe, true},         {"desktop ", HostPlatform::kCe, true},
      {"\x1b[2J", HostPlatform::kCe, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(null)");
    testing::internal::CaptureStderr();
    HostPlatform got = TestPlatformParse(c.value);
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.expected, got);
    if (c.warns) {
      // The expected line does not quote the value, so an escape sequence in the setting must not
      // reach the terminal.
      EXPECT_EQ(
          "wrenfield stand-in: WRENFIELD_PLATFORM is neither \"ce\" nor \"desktop\"; using ce\n",
          line);
    } else {
      EXPECT_EQ("", line);
    }
  }
}

TEST(PlatformChoiceTest, SetOverridesAndResetReturns) {
  // Read first because the environment may select either platform.
  HostPlatform fromEnvironment = TestPlatformCurrent();
  TestPlatformSet(HostPlatform::kDesktop);
  EXPECT_EQ(HostPlatform::kDesktop, TestPlatformCurrent());
  TestPlatformSet(HostPlatform::kCe);
  EXPECT_EQ(HostPlatform::kCe, TestPlatformCurrent());
  TestPlatformReset();
  EXPECT_EQ(fromEnvironment, TestPlatformCurrent());
}

}  // namespace
