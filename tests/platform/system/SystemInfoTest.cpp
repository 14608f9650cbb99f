// The stand-in's emulated device: the system-parameter strings and their
// size rule, the version record's size check, the environment overrides,
// and wsprintfW; the device as CE reports it, and what the desktop platform
// makes of the same settings.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/Win32.h"
#include "testing/Platform.h"
#include "tests/common/TestPlatform.h"

namespace {

std::u16string Text(const WCHAR* text) {
  return reinterpret_cast<const char16_t*>(text);
}

class SystemInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    device_ = TestDeviceDefault();
    device_.oemInfo = "Acme Pocket 3000";  // 16 characters: 34 bytes with the NUL
    device_.platformType = "PocketPC";
    TestDeviceSet(device_);
  }
  void TearDown() override { TestDeviceReset(); }
  ScopedPlatform ce_{HostPlatform::kCe};
  EmulatedDevice device_;
};

// SystemParametersInfo on CE: SPI_GETOEMINFO and SPI_GETPLATFORMTYPE return
// the string in Unicode characters; "the uiParam parameter specifies the
// length of the buffer", the unit unstated. The stand-in counts bytes, the
// reading under which no caller is written past.
// https://learn.microsoft.com/en-us/previous-versions/ms942638(v=msdn.10)
TEST_F(SystemInfoTest, StringActionsWriteTerminatedTextWhenItFits) {
  struct Case {
    const char* name;
    UINT action;
    UINT bytes;
    bool fits;
    const char16_t* expected;
  };
  constexpr Case cases[] = {
      {"OEM info, room to spare", SPI_GETOEMINFO, 2048, true, u"Acme Pocket 3000"},
      {"OEM info, exactly the text and its NUL", SPI_GETOEMINFO, 34, true, u"Acme Pocket 3000"},
      {"OEM info, one byte short", SPI_GETOEMINFO, 33, false, nullptr},
      {"OEM info, size given in characters is too small", SPI_GETOEMINFO, 17, false, nullptr},
      {"platform type", SPI_GETPLATFORMTYPE, 1024, true, u"PocketPC"},
      {"platform type, no room", SPI_GETPLATFORMTYPE, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR buffer[1025];
    for (WCHAR& character : buffer) character = u'#';
    SetLastError(0);
    BOOL result = SystemParametersInfoW(c.action, c.bytes, buffer, 0);
    EXPECT_EQ(result != FALSE, c.fits);
    if (c.fits) {
      std::u16string expected = c.expected;
      EXPECT_EQ(Text(buffer), expected);
      EXPECT_EQ(buffer[expected.size() + 1], u'#') << "nothing written after the terminator";
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
      EXPECT_EQ(buffer[0], u'#') << "the buffer is left untouched";
    }
  }
}

TEST_F(SystemInfoTest, MissingFactFails) {
  device_.oemInfo = nullptr;
  TestDeviceSet(device_);
  WCHAR buffer[16] = {u'#'};
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof(buffer), buffer, 0));
  EXPECT_EQ(buffer[0], u'#');
}

// OSVERSIONINFO on CE: dwPlatformId is VER_PLATFORM_WIN32_CE; the caller
// sets dwOSVersionInfoSize to sizeof(OSVERSIONINFO). What a wrong size does
// the page does not say, so the stand-in keeps the desktop's rule.
// https://learn.microsoft.com/en-us/previous-versions/windows/embedded/ms886768(v=msdn.10)
TEST_F(SystemInfoTest, VersionRecordSizeIsChecked) {
  struct Case {
    DWORD size;
    bool accepted;
  };
  // 284 is the extended record. Under Wine a refused size leaves the last
  // error untouched; the stand-in does the same.
  constexpr Case cases[] = {{276, true}, {284, true}, {0, false}, {275, false}, {277, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    OSVERSIONINFOEXW record;
    memset(&record, 0xAB, sizeof(record));
    OSVERSIONINFOW& info = reinterpret_cast<OSVERSIONINFOW&>(record);
    info.dwOSVersionInfoSize = c.size;
    SetLastError(0xDEAD);
    EXPECT_EQ(GetVersionExW(&info) != FALSE, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(info.dwMajorVersion, 4u);
      EXPECT_EQ(info.dwMinorVersion, 20u);
      EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_CE));
    } else {
      EXPECT_EQ(GetLastError(), 0xDEADu);
      EXPECT_EQ(info.dwMajorVersion, 0xABABABABu) << "a refused record is untouched";
    }
  }
}

TEST(EmulatedDeviceEnvironment, VariablesOverrideDefaults) {
  ScopedPlatform ce(HostPlatform::kCe);
  setenv("WRENFIELD_OEM_INFO", "Contoso \xc3\xa9 Handheld", 1);
  setenv("WRENFIELD_PLATFORM_TYPE", "SmartPhone", 1);
  setenv("WRENFIELD_OS_VERSION", "5.1.195", 1);
  TestDeviceReset();
  WCHAR buffer[64];
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof(buffer), buffer, 0));
  EXPECT_EQ(Text(buffer), u"Contoso \u00e9 Handheld");
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof(buffer), buffer, 0));
  EXPECT_EQ(Text(buffer), u"SmartPhone");
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 195u);

  // No setting makes the call fail (only a test's device does): "fail" is
  // a bad version, and the device's own is kept.
  setenv("WRENFIELD_OS_VERSION", "fail", 1);
  TestDeviceReset();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(GetVersionExW(&info));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(info.dwMajorVersion, 4u);
  EXPECT_EQ(info.dwMinorVersion, 20u);

  unsetenv("WRENFIELD_OEM_INFO");
  unsetenv("WRENFIELD_PLATFORM_TYPE");
  unsetenv("WRENFIELD_OS_VERSION");
  TestDeviceReset();
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 4u) << "the default device is a CE 4.20 handheld";
  EXPECT_EQ(info.dwMinorVersion, 20u);
}

// wsprintf on CE: Unicode only; the buffer holds at most 1024 characters;
// the result counts the characters stored, the terminator not counted.
// https://learn.microsoft.com/en-us/previous-versions/windows/embedded/aa450993(v=msdn.10)
// (The Pocket PC era page says 1024 bytes:
// https://learn.microsoft.com/en-us/previous-versions/ms942863(v=msdn.10).)
TEST(Wsprintf, FormatsLikeThePlatform) {
  WCHAR buffer[1100];
  EXPECT_EQ(wsprintfW(buffer, WSTR("%i.%i"), 4, 20), 4);
  EXPECT_EQ(Text(buffer), u"4.20");
  EXPECT_EQ(wsprintfW(buffer, WSTR("%d|%u|%x|%X"), -2147483647 - 1, 4294967295u, 255u, 255u), 28);
  EXPECT_EQ(Text(buffer), u"-2147483648|4294967295|ff|FF");
  wsprintfW(buffer, WSTR("[%5i][%-4d][%04i][%03d]"), 42, 7, -5, 12);
  EXPECT_EQ(Text(buffer), u"[   42][7   ][-005][012]");
  wsprintfW(buffer, WSTR("%s and %c, 100%%"), WSTR("text"), u'Z');
  EXPECT_EQ(Text(buffer), u"text and Z, 100%");

  // Output stops at 1024 characters, terminator included.
  std::u16string longText(2000, u'x');
  EXPECT_EQ(wsprintfW(buffer, WSTR("%s"), reinterpret_cast<const WCHAR*>(longText.c_str())), 1023);
  EXPECT_EQ(Text(buffer).size(), 1023u);
}

}  // namespace

namespace {

// The desktop platform answers as Wine does whatever the device settings
// say: it knows neither device action, and its version is the device's
// numbers (by default Wine's) on the NT platform.
TEST(DesktopPlatform, DeviceSettingsDoNotMakeTheDesktopAnswerTheDeviceActions) {
  ScopedPlatform desktop(HostPlatform::kDesktop);
  setenv("WRENFIELD_OEM_INFO", "Contoso Handheld", 1);
  setenv("WRENFIELD_PLATFORM_TYPE", "SmartPhone", 1);
  unsetenv("WRENFIELD_OS_VERSION");
  TestDeviceReset();
  for (UINT action : {static_cast<UINT>(SPI_GETOEMINFO), static_cast<UINT>(SPI_GETPLATFORMTYPE)}) {
    SCOPED_TRACE(action);
    WCHAR buffer[64];
    buffer[0] = u'#';
    SetLastError(0);
    EXPECT_FALSE(SystemParametersInfoW(action, sizeof(buffer), buffer, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SPI_VALUE));
    EXPECT_EQ(buffer[0], u'#');
  }
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 6u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  EXPECT_EQ(info.dwBuildNumber, 7601u);
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));

  // The version setting still applies, on the desktop's platform id.
  setenv("WRENFIELD_OS_VERSION", "10.0", 1);
  TestDeviceReset();
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(info.dwMajorVersion, 10u);
  EXPECT_EQ(info.dwMinorVersion, 0u);
  EXPECT_EQ(info.dwBuildNumber, 7601u) << "the desktop's build when none is given";
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  unsetenv("WRENFIELD_OEM_INFO");
  unsetenv("WRENFIELD_PLATFORM_TYPE");
  unsetenv("WRENFIELD_OS_VERSION");
  TestDeviceReset();
}

// Switching the platform switches the default device, without a reset.
TEST(DesktopPlatform, DefaultDeviceFollowsThePlatform) {
  TestDeviceReset();
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  {
    ScopedPlatform ce(HostPlatform::kCe);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_CE));
  }
  {
    ScopedPlatform desktop(HostPlatform::kDesktop);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 6u);
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  }
}

}  // namespace

// A bad version setting is named on one line, and what a terminal would act
// on (escape sequences, line breaks) is shown escaped and cut short.
TEST(EmulatedDeviceEnvironment, BadVersionSettingIsShownEscapedAndCapped) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"4.x", "\"4.x\""},
      {"\x1b[2J\r\n4", "\"\\x1b[2J\\x0d\\x0a4\""},
      {"\"q\\", "\"\\x22q\\x5c\""},
      {std::string(64, '9') + "x", "\"" + std::string(64, '9') + "...\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    setenv("WRENFIELD_OS_VERSION", c.value.c_str(), 1);
    testing::internal::CaptureStderr();
    EmulatedDevice device = TestDeviceDefault();
    std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line, "wrenfield stand-in: WRENFIELD_OS_VERSION=" + c.shown +
                        " is not major.minor[.build]; using " +
                        std::to_string(device.majorVersion) + "." +
                        std::to_string(device.minorVersion) + "\n");
  }
  unsetenv("WRENFIELD_OS_VERSION");
  TestDeviceReset();
}
