// The version text: major.minor in decimal, bounded to its 12-character
// buffer, and defined when the platform gives no version.

#include "support/OsVersion.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/Platform.h"

namespace {

struct VersionCase {
  const char* name;
  uint32_t major;
  uint32_t minor;
  bool fails;
  const char16_t* expected;
};

// "%i" reads each number as a signed 32-bit value, as the platform's
// wsprintfW does.
constexpr VersionCase kCases[] = {
    {"Windows CE 4.20", 4, 20, false, u"4.20"},
    {"a one-digit minor", 5, 1, false, u"5.1"},
    {"the largest that fits: 11 characters", 99999, 99999, false, u"99999.99999"},
    {"a six-digit major still fits", 100000, 0, false, u"100000.0"},
    {"12 characters leave no room for the terminator: empty", 100000, 10000, false, u""},
    {"13 characters do not fit: empty", 100000, 100000, false, u""},
    {"all bits set reads as -1", 0xFFFFFFFFu, 0xFFFFFFFFu, false, u"-1.-1"},
    {"the longest text (23 characters): empty", 0x80000000u, 0x80000000u, false, u""},
    {"GetVersionExW fails: the zeroed record", 4, 20, true, u"0.0"},
};

TEST(FormatOsVersion, TextForEachVersion) {
  for (const VersionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EmulatedDevice device = TestDeviceDefault();
    device.majorVersion = c.major;
    device.minorVersion = c.minor;
    device.versionFails = c.fails;
    TestDeviceSet(device);

    // A guard behind the 12 characters catches any write past them.
    WCHAR buffer[kOsVersionTextCapacity + 4];
    for (WCHAR& character : buffer) character = u'#';
    DWORD major = 0xdeadbeef;
    DWORD minor = 0xdeadbeef;
    FormatOsVersion(buffer, &major, &minor);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), c.expected);
    for (int i = kOsVersionTextCapacity; i < kOsVersionTextCapacity + 4; ++i) {
      EXPECT_EQ(buffer[i], u'#') << "written past the buffer at " << i;
    }
    EXPECT_EQ(major, c.fails ? 0u : c.major);
    EXPECT_EQ(minor, c.fails ? 0u : c.minor);
  }
  TestDeviceReset();
}

TEST(FormatOsVersion, PlacesAreOptional) {
  EmulatedDevice device = TestDeviceDefault();
  device.majorVersion = 6;
  device.minorVersion = 3;
  device.versionFails = false;
  TestDeviceSet(device);
  WCHAR buffer[kOsVersionTextCapacity];
  FormatOsVersion(buffer, nullptr, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"6.3");
  DWORD major = 0;
  FormatOsVersion(buffer, &major, nullptr);
  EXPECT_EQ(major, 6u);
  TestDeviceReset();
}

}  // namespace
