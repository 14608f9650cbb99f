// System information as the device facts publisher relies on it, through
// the Win32 API alone: the same source runs against the stand-in in its
// desktop platform and, built with MinGW, under Wine, and the two homes must
// agree. (What the stand-in answers as a CE device is tested in
// SystemInfoTest.cpp.)

#include <gtest/gtest.h>
#include <string.h>

#include "platform/Win32.h"

namespace {

constexpr DWORD kUntouchedError = 0xDEAD;
constexpr WCHAR kFill = 0x2323;  // "##" as one code unit

// The publisher's call: a 1025-character buffer offered as 1024.
constexpr UINT kOffered = 1024;
constexpr size_t kBufferCharacters = 1025;

size_t TerminatorAt(const WCHAR* buffer, size_t capacity) {
  size_t length = 0;
  while (length < capacity && buffer[length] != 0) ++length;
  return length;
}

TEST(SystemParametersConformance, DeviceStringActions) {
  struct Case {
    const char* name;
    UINT action;
  };
  constexpr Case cases[] = {
      {"platform type (257)", SPI_GETPLATFORMTYPE},
      {"OEM info (258)", SPI_GETOEMINFO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR buffer[kBufferCharacters];
    for (WCHAR& unit : buffer) unit = kFill;
    SetLastError(kUntouchedError);
    BOOL result = SystemParametersInfoW(c.action, kOffered, buffer, /*fWinIni=*/0);
    // The desktop knows neither action (both are Windows CE's): it refuses
    // them as unknown and leaves the buffer untouched, so the program
    // publishes empty strings there.
    EXPECT_FALSE(result);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SPI_VALUE));
    EXPECT_EQ(buffer[0], kFill);
  }
}

TEST(SystemParametersConformance, UnknownActionIsRefusedAsUnknown) {
  WCHAR buffer[kBufferCharacters];
  for (WCHAR& unit : buffer) unit = kFill;
  SetLastError(kUntouchedError);
  EXPECT_FALSE(SystemParametersInfoW(0x7777, kOffered, buffer, /*fWinIni=*/0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SPI_VALUE));
  EXPECT_EQ(buffer[0], kFill) << "the buffer is left untouched";
}

TEST(VersionConformance, OnlyTheTwoRecordSizesAreAccepted) {
  constexpr DWORD kBasic = sizeof(OSVERSIONINFOW);       // 276
  constexpr DWORD kExtended = sizeof(OSVERSIONINFOEXW);  // 284
  static_assert(kBasic == 276 && kExtended == 284, "the record sizes of both homes");
  struct Case {
    const char* name;
    DWORD size;
    bool accepted;
  };
  constexpr Case cases[] = {
      {"the record", kBasic, true},
      {"the extended record", kExtended, true},
      {"zero", 0, false},
      {"one short of the record", kBasic - 1, false},
      {"one past the record", kBasic + 1, false},
      {"between the two", 280, false},
      {"one short of the extended record", kExtended - 1, false},
      {"one past the extended record", kExtended + 1, false},
      {"the narrow record's size", 148, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OSVERSIONINFOEXW record;
    memset(&record, 0xAB, sizeof(record));
    record.dwOSVersionInfoSize = c.size;
    SetLastError(kUntouchedError);
    BOOL result = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&record));
    EXPECT_EQ(result != FALSE, c.accepted);
    EXPECT_EQ(record.dwOSVersionInfoSize, c.size) << "the size field is the caller's";
    if (!c.accepted) {
      // Windows documents ERROR_INSUFFICIENT_BUFFER here; Wine leaves the
      // last error as it was, and the stand-in follows Wine.
      EXPECT_EQ(GetLastError(), kUntouchedError);
      EXPECT_EQ(record.dwMajorVersion, 0xABABABABu) << "a refused record is untouched";
      EXPECT_EQ(record.szCSDVersion[0], 0xABAB);
      continue;
    }
    EXPECT_NE(record.dwMajorVersion, 0xABABABABu);
    EXPECT_NE(record.dwMinorVersion, 0xABABABABu);
    EXPECT_NE(record.dwBuildNumber, 0xABABABABu);
    EXPECT_NE(record.dwPlatformId, 0xABABABABu);
    EXPECT_LT(TerminatorAt(record.szCSDVersion, 128), 128u)
        << "the service pack text is terminated";
    if (c.size == kBasic) {
      EXPECT_EQ(record.wServicePackMajor, 0xABAB) << "nothing is written past the record";
      EXPECT_EQ(record.wProductType, 0xAB);
    } else {
      EXPECT_NE(record.wServicePackMajor, 0xABAB) << "the extended fields are filled in";
      EXPECT_NE(record.wServicePackMinor, 0xABAB);
      EXPECT_NE(record.wSuiteMask, 0xABAB);
      EXPECT_NE(record.wProductType, 0xAB);
    }
  }
}

// The record Wine 8.0 fills in (a fresh prefix: Windows 7 SP1), which the
// stand-in's desktop platform reports too: the program's SysVer there is
// "6.1".
TEST(VersionConformance, TheDesktopIsWindows7ServicePack1) {
  OSVERSIONINFOEXW record;
  memset(&record, 0xAB, sizeof(record));
  record.dwOSVersionInfoSize = sizeof(record);
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&record)));
  EXPECT_EQ(record.dwMajorVersion, 6u);
  EXPECT_EQ(record.dwMinorVersion, 1u);
  EXPECT_EQ(record.dwBuildNumber, 7601u);
  EXPECT_EQ(record.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  const WCHAR* servicePack = WSTR("Service Pack 1");
  size_t length = TerminatorAt(servicePack, 64);
  ASSERT_EQ(TerminatorAt(record.szCSDVersion, 128), length);
  EXPECT_EQ(memcmp(record.szCSDVersion, servicePack, length * sizeof(WCHAR)), 0);
  EXPECT_EQ(record.szCSDVersion[length + 1], 0xABAB) << "nothing is written after the terminator";
  EXPECT_EQ(record.wServicePackMajor, 1);
  EXPECT_EQ(record.wServicePackMinor, 0);
  EXPECT_EQ(record.wSuiteMask, 0);
  EXPECT_EQ(record.wProductType, 1) << "VER_NT_WORKSTATION";
  EXPECT_EQ(record.wReserved, 0xAB) << "the reserved byte is left as it was";
}

TEST(WsprintfConformance, VersionTextOfTwoSignedNumbers) {
  struct Case {
    const char* name;
    int major;
    int minor;
    const WCHAR* expected;
  };
  const Case cases[] = {
      {"a one-digit minor, as Wine reports", 6, 1, WSTR("6.1")},
      {"Windows CE 4.20", 4, 20, WSTR("4.20")},
      {"no leading zeros", 0, 0, WSTR("0.0")},
      {"negative numbers keep their sign", -1, -2147483647 - 1, WSTR("-1.-2147483648")},
      {"the largest", 2147483647, 2147483647, WSTR("2147483647.2147483647")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR buffer[64];
    for (WCHAR& unit : buffer) unit = kFill;
    int written = wsprintfW(buffer, WSTR("%i.%i"), c.major, c.minor);
    size_t expectedLength = TerminatorAt(c.expected, 64);
    EXPECT_EQ(written, static_cast<int>(expectedLength))
        << "characters, the terminator not counted";
    ASSERT_EQ(TerminatorAt(buffer, 64), expectedLength);
    EXPECT_EQ(memcmp(buffer, c.expected, expectedLength * sizeof(WCHAR)), 0);
    EXPECT_EQ(buffer[expectedLength + 1], kFill) << "nothing is written after the terminator";
  }
}

}  // namespace
