// The registry calls as Windows CE documents them, where CE and the desktop
// differ (the desktop's side is pinned by the conformance tests against
// Wine). Each case names the reference page it follows; docs/PLATFORM.md
// has the table.

#include <gtest/gtest.h>

#include <string>

#include "RegistryTestSupport.h"
#include "tests/common/TestPlatform.h"

namespace {

constexpr DWORD kSentinel = 0xdeadbeef;

class RegistryCe : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    Reload();
  }

  ScopedPlatform ce_{HostPlatform::kCe};
};

LONG SetText(HKEY key, const WCHAR* name, const WCHAR* text) {
  DWORD bytes = 0;
  while (text[bytes / sizeof(WCHAR)] != 0) bytes += sizeof(WCHAR);
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        bytes + sizeof(WCHAR));
}

// Every call a handle can make, with its status; all succeed when the
// handle carries every right.
void ExpectEveryRight(HKEY key) {
  EXPECT_EQ(SetText(key, WSTR("v"), WSTR("x")), ERROR_SUCCESS) << "set a value";
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, WSTR("v"), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS)
      << "query a value";
  WCHAR name[300];
  DWORD length = 300;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
      << "enumerate values";
  HKEY child = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key, WSTR("child"), 0, nullptr, 0, 0, nullptr, &child, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(child);
  length = 300;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
      << "enumerate subkeys";
  EXPECT_EQ(RegDeleteValueW(key, WSTR("v")), ERROR_SUCCESS) << "delete a value";
}

// RegOpenKeyEx, samDesired: "Not supported; set to 0."
// https://learn.microsoft.com/en-us/previous-versions/windows/embedded/ms891460(v=msdn.10)
// https://learn.microsoft.com/en-us/previous-versions/aa454617(v=msdn.10) (Pocket PC 2002 and
// later) A handle opened with any rights, none included, may do everything (the program opens
// HKEY_LOCAL_MACHINE with 0).
TEST_F(RegistryCe, OpenIgnoresTheAccessAskedFor) {
  HKEY made = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Open"), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &made, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(made);
  for (REGSAM asked : {static_cast<REGSAM>(0), static_cast<REGSAM>(KEY_READ),
                       static_cast<REGSAM>(KEY_QUERY_VALUE)}) {
    SCOPED_TRACE(asked);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Open"), 0, asked, &key), ERROR_SUCCESS);
    ExpectEveryRight(key);
    RegCloseKey(key);
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, WSTR("Open\\child")), ERROR_SUCCESS);
  }
}

// RegCreateKeyEx (RAPI), dwOptions and samDesired: "Ignored; set to 0 to
// ensure compatibility with future versions of Windows Embedded CE."
// https://zcusa.951200.xyz/en-us/previous-versions/windows/embedded/ee496450(v=winembedded.60)
// A key created asking for read rights only, or as volatile, is an ordinary
// key with every right.
TEST_F(RegistryCe, CreateIgnoresOptionsAndAccess) {
  HKEY key = nullptr;
  DWORD disposition = kSentinel;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Made"), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_READ, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  ExpectEveryRight(key);
  ASSERT_EQ(SetText(key, WSTR("kept"), WSTR("yes")), ERROR_SUCCESS);
  RegCloseKey(key);
  std::string before = Dump(HKEY_LOCAL_MACHINE, WSTR("Made"));
  Reload();
  EXPECT_NE(before.find("kept"), std::string::npos);
  EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("Made")), before)
      << "the store kept the key like any other";
}

// RegCreateKeyEx, lpSubKey: "If the parameter is NULL, then RegCreateKeyEx
// behaves like RegOpenKey where it opens the key specified by hKey."
// https://learn.microsoft.com/en-us/previous-versions/windows/embedded/ms891450(v=msdn.10)
// So the key is reported as opened, not created, and the new handle names
// the key itself. (Wine reports REG_CREATED_NEW_KEY, observed.)
TEST_F(RegistryCe, CreateWithoutSubkeyOpensTheKeyItself) {
  HKEY parent = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Parent"), 0, nullptr, 0, 0, nullptr, &parent,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetText(parent, WSTR("mark"), WSTR("here")), ERROR_SUCCESS);
  for (HKEY from : {parent, HKEY_LOCAL_MACHINE}) {
    SCOPED_TRACE(from == parent ? "an opened key" : "a root");
    HKEY key = nullptr;
    DWORD disposition = kSentinel;
    ASSERT_EQ(RegCreateKeyExW(from, nullptr, 0, nullptr, 0, 0, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExW(key, from == parent ? nullptr : WSTR("Parent"), 0, 0, &probe),
              ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(probe, WSTR("mark"), nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS)
        << "the handle names the key given";
    RegCloseKey(probe);
    RegCloseKey(key);
  }
  RegCloseKey(parent);
  EXPECT_EQ(TestRegistryOpenHandles(), 0u);
}

// RegCreateKeyEx: "In Windows CE, the maximum length of a key name is 255
// characters, not including the terminating NULL character. You can also
// only nest 16 levels of sub-keys in Windows CE." The page names no error;
// the stand-in answers ERROR_INVALID_PARAMETER, as at the desktop's limits.
// https://learn.microsoft.com/en-us/previous-versions/windows/embedded/ms891450(v=msdn.10)
// https://learn.microsoft.com/en-us/previous-versions/aa454612(v=msdn.10) (the same for the Pocket
// PC era)
TEST_F(RegistryCe, KeyNamesHold255CharactersAndKeysNest16Levels) {
  struct Case {
    const char* name;
    Text subkey;
    LONG status;
  };
  auto levels = [](int count) {
    Text path;
    for (int i = 0; i < count; ++i) path += (i == 0 ? Text() : Text(1, u'\\')) + Text(1, u'k');
    return path;
  };
  const Case cases[] = {
      {"a 255-character name", Text(255, u'n'), ERROR_SUCCESS},
      {"a 256-character name", Text(256, u'n'), ERROR_INVALID_PARAMETER},
      {"16 levels below the root", levels(16), ERROR_SUCCESS},
      {"17 levels below the root", levels(17), ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(kSentinel));
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.subkey.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                              nullptr),
              c.status);
    if (c.status != ERROR_SUCCESS) {
      EXPECT_EQ(key, nullptr);
      continue;
    }
    RegCloseKey(key);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.subkey.c_str(), 0, 0, &opened), ERROR_SUCCESS);
    RegCloseKey(opened);
  }
  HKEY opened = reinterpret_cast<HKEY>(static_cast<uintptr_t>(kSentinel));
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, Text(256, u'n').c_str(), 0, 0, &opened),
            ERROR_INVALID_PARAMETER)
      << "opening names the same limit";
  // The 16th level is as deep as a key below an opened key may go too.
  HKEY deep = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, levels(15).c_str(), 0, 0, &deep), ERROR_SUCCESS);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(deep, WSTR("k\\k"), 0, nullptr, 0, 0, nullptr, &child, nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(deep);
}

// RegSetValueEx, lpValueName: "The maximum length of a value name is 255,
// not including the terminating NULL character." (No error is named; the
// stand-in answers ERROR_INVALID_PARAMETER.)
// https://learn.microsoft.com/en-us/previous-versions/windows/embedded/ms891469(v=msdn.10)
// https://learn.microsoft.com/en-us/previous-versions/aa454620(v=msdn.10) (Pocket PC 2002 and
// later)
TEST_F(RegistryCe, ValueNamesHold255Characters) {
  EXPECT_EQ(SetText(HKEY_LOCAL_MACHINE, Text(255, u'v').c_str(), WSTR("x")), ERROR_SUCCESS);
  EXPECT_EQ(SetText(HKEY_LOCAL_MACHINE, Text(256, u'v').c_str(), WSTR("x")),
            ERROR_INVALID_PARAMETER);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, Text(256, u'v').c_str(), nullptr, nullptr, nullptr,
                             &size),
            ERROR_FILE_NOT_FOUND)
      << "nothing was stored";
}

}  // namespace
