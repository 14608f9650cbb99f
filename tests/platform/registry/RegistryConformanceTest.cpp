// The registry calls as the platform answers them, through platform/Win32.h
// only. Behaviours marked "Wine:" or "Observed under Wine" were seen under
// Wine 8.0 (these tests run there too, in the Win32 suites) and are what the
// stand-in follows.

#include "platform/Win32.h"
#include "tests/common/CaseFoldCases.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Text = std::basic_string<WCHAR>;

const HKEY kSentinelKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef));
constexpr DWORD kSentinel = 0xdeadbeef;

Text Repeat(WCHAR unit, size_t count) {
  return Text(count, unit);
}

Text Widen(const char* ascii) {
  Text text;
  for (; *ascii != 0; ++ascii) text.push_back(static_cast<WCHAR>(*ascii));
  return text;
}

// Deletes a key and everything below it through the calls under test.
void DeleteTree(HKEY parent, const Text& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  while (true) {
    WCHAR child[300];
    DWORD length = 300;
    if (RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    DeleteTree(key, child);
  }
  RegCloseKey(key);
  RegDeleteKeyW(parent, name.c_str());
}

// Each test works in HKCU\Software\WrenfieldTest\<unique>, created here and
// removed afterwards.
class RegistryConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    char name[96];
    snprintf(name, sizeof name, "Software\\WrenfieldTest\\%s-%lu-%d",
             ::testing::UnitTest::GetInstance()->current_test_info()->name(),
             static_cast<unsigned long>(GetCurrentThreadId()), ++counter);
    path = Widen(name);
    DWORD disposition = kSentinel;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &base, &disposition),
              ERROR_SUCCESS);
    ASSERT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  }
  void TearDown() override {
    RegCloseKey(base);
    DeleteTree(HKEY_CURRENT_USER, path);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
  }

  HKEY Create(const Text& subkey, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(base, subkey.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }
  HKEY Open(const Text& subkey, REGSAM access) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(base, subkey.c_str(), 0, access, &key), ERROR_SUCCESS);
    return key;
  }
  std::vector<Text> SubkeyNames(HKEY key) {
    std::vector<Text> names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[300];
      DWORD length = 300;
      if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names.push_back(Text(name, length));
    }
    return names;
  }
  std::vector<Text> ValueNames(HKEY key) {
    std::vector<Text> names;
    for (DWORD i = 0;; ++i) {
      WCHAR name[300];
      DWORD length = 300;
      if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names.push_back(Text(name, length));
    }
    return names;
  }

  Text path;
  HKEY base = nullptr;
};

TEST_F(RegistryConformance, RootOpenedWithAnEmptySubkeyIsTheRootItself) {
  const HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
  for (HKEY root : roots) {
    for (const WCHAR* subkey : {WSTR(""), static_cast<const WCHAR*>(nullptr)}) {
      SCOPED_TRACE(reinterpret_cast<uintptr_t>(root));
      HKEY key = kSentinelKey;
      // Wine: the same handle value comes back, whatever the access asked.
      ASSERT_EQ(RegOpenKeyExW(root, subkey, 0, /*samDesired=*/0, &key), ERROR_SUCCESS);
      EXPECT_EQ(key, root);
      EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
  }
  // Closing a root changed nothing.
  HKEY again = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &again), ERROR_SUCCESS);
  EXPECT_NE(again, HKEY_CURRENT_USER);
  EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
}

TEST_F(RegistryConformance, EmptySubkeyOfAnOrdinaryKeyGivesANewHandle) {
  HKEY opened = kSentinelKey;
  ASSERT_EQ(RegOpenKeyExW(base, WSTR(""), 0, KEY_READ, &opened), ERROR_SUCCESS);
  EXPECT_NE(opened, base);
  EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
  // Wine: RegCreateKeyExW with an empty subkey reports REG_CREATED_NEW_KEY.
  HKEY created = kSentinelKey;
  DWORD disposition = kSentinel;
  ASSERT_EQ(RegCreateKeyExW(base, WSTR(""), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_NE(created, base);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(RegCloseKey(created), ERROR_SUCCESS);
}

TEST_F(RegistryConformance, HandlesThatAreZeroClosedOrNeverIssuedAreRefused) {
  HKEY closed = Create(WSTR("Closed"));
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  // Observed under Wine: a handle's two low bits are ignored (a key's handle
  // plus 1 names the key), so only its size keeps this value from naming one
  // of the process's handles. The stand-in issues multiples of 4 only.
  const HKEY neverIssued = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345));
  struct Case {
    const char* name;
    HKEY key;
    bool zero;
  };
  const Case cases[] = {
      {"zero", nullptr, true}, {"closed", closed, false}, {"never issued", neverIssued, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY result = kSentinelKey;
    DWORD disposition = kSentinel;
    const BYTE data[4] = {1, 2, 3, 4};
    BYTE buffer[8];
    WCHAR name[16];
    DWORD length = 16;
    EXPECT_EQ(RegOpenKeyExW(c.key, WSTR("x"), 0, KEY_READ, &result), ERROR_INVALID_HANDLE);
    EXPECT_EQ(result, nullptr);  // Observed under Wine: cleared for every handle
    result = kSentinelKey;
    EXPECT_EQ(RegCreateKeyExW(c.key, WSTR("x"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result,
                              &disposition),
              ERROR_INVALID_HANDLE);
    // Observed under Wine: a zero key leaves the result untouched; the
    // others clear it.
    EXPECT_EQ(result, c.zero ? kSentinelKey : nullptr);
    EXPECT_EQ(disposition, kSentinel);
    EXPECT_EQ(RegSetValueExW(c.key, WSTR("v"), 0, REG_BINARY, data, 4), ERROR_INVALID_HANDLE);
    // Observed under Wine: a size asked for alone comes back 0, except for a
    // zero key; a size given with a buffer, and the type, are left alone.
    DWORD type = kSentinel;
    DWORD size = kSentinel;
    EXPECT_EQ(RegQueryValueExW(c.key, WSTR("v"), nullptr, &type, nullptr, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(size, c.zero ? kSentinel : 0u);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(c.key, WSTR("v"), nullptr, &type, buffer, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(size, sizeof buffer);
    EXPECT_EQ(type, kSentinel);
    EXPECT_EQ(RegEnumKeyExW(c.key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueW(c.key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(c.key, WSTR("v")), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyW(c.key, WSTR("x")), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(c.key), ERROR_INVALID_HANDLE);
  }
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
#if WRENFIELD_STAND_IN
  // Observed under Wine: a closed handle's value may at once name another of
  // the process's handles, and closing a made-up value can close a real one,
  // so neither is closed there. The stand-in never issues either value.
  EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(neverIssued), ERROR_INVALID_HANDLE);
#endif
}

TEST_F(RegistryConformance, CreateMakesEveryLevelAndReportsTheDisposition) {
  HKEY deep = kSentinelKey;
  DWORD disposition = kSentinel;
  ASSERT_EQ(RegCreateKeyExW(base, WSTR("One\\Two\\Three"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &deep, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(deep);
  // Names compare without case and keep the case they were created with.
  disposition = kSentinel;
  ASSERT_EQ(RegCreateKeyExW(base, WSTR("ONE\\two"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &deep,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(SubkeyNames(deep), std::vector<Text>{WSTR("Three")});
  RegCloseKey(deep);
  EXPECT_EQ(SubkeyNames(base), std::vector<Text>{WSTR("One")});
  HKEY opened = Open(WSTR("one\\TWO\\three"), KEY_READ);
  EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
  HKEY missing = kSentinelKey;
  EXPECT_EQ(RegOpenKeyExW(base, WSTR("One\\Missing\\Three"), 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
}

TEST_F(RegistryConformance, SubkeyPathForms) {
  struct Case {
    const WCHAR* subkey;
    LONG status;
    const WCHAR* created;  // the name that appears under the base key
  };
  // Wine: a leading backslash is ERROR_BAD_PATHNAME; empty components are
  // skipped; ".", ".." and "/" are ordinary characters of a name.
  const Case cases[] = {
      {WSTR("\\lead"), ERROR_BAD_PATHNAME, nullptr},
      {WSTR("\\"), ERROR_BAD_PATHNAME, nullptr},
      {WSTR("trail\\"), ERROR_SUCCESS, WSTR("trail")},
      {WSTR("doubled\\\\inner"), ERROR_SUCCESS, WSTR("doubled")},
      {WSTR("."), ERROR_SUCCESS, WSTR(".")},
      {WSTR(".."), ERROR_SUCCESS, WSTR("..")},
      {WSTR("a/b"), ERROR_SUCCESS, WSTR("a/b")},
      {WSTR("br]ack[et"), ERROR_SUCCESS, WSTR("br]ack[et")},
  };
  for (size_t row = 0; row < sizeof cases / sizeof cases[0]; ++row) {
    const Case& c = cases[row];
    SCOPED_TRACE(row);
    HKEY key = kSentinelKey;
    DWORD disposition = kSentinel;
    ASSERT_EQ(
        RegCreateKeyExW(base, c.subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
        c.status);
    if (c.status != ERROR_SUCCESS) {
      EXPECT_EQ(key, nullptr);
      EXPECT_EQ(disposition, kSentinel);
      EXPECT_EQ(RegOpenKeyExW(base, c.subkey, 0, KEY_READ, &key), c.status);
      continue;
    }
    RegCloseKey(key);
    std::vector<Text> names = SubkeyNames(base);
    EXPECT_NE(std::find(names.begin(), names.end(), Text(c.created)), names.end());
    ASSERT_EQ(RegOpenKeyExW(base, c.subkey, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  HKEY inner = Open(WSTR("doubled\\inner"), KEY_READ);
  RegCloseKey(inner);
}

TEST_F(RegistryConformance, KeyAndValueNamesFoldBeyondAscii) {
  for (const casefold::NamePair& pair : casefold::kNamePairs) {
    SCOPED_TRACE(pair.letters);
    HKEY created = Create(pair.created);
    const DWORD data = 7;
    ASSERT_EQ(RegSetValueExW(created, pair.created, 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&data), sizeof data),
              ERROR_SUCCESS);
    RegCloseKey(created);
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExW(base, pair.looked_up, 0, KEY_READ, &key);
    EXPECT_EQ(opened, pair.same ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    if (opened == ERROR_SUCCESS) {
      DWORD size = sizeof(DWORD);
      EXPECT_EQ(RegQueryValueExW(key, pair.looked_up, nullptr, nullptr, nullptr, &size),
                ERROR_SUCCESS);
      RegCloseKey(key);
    }
    EXPECT_EQ(RegDeleteKeyW(base, pair.created), ERROR_SUCCESS);
  }
}

TEST_F(RegistryConformance, NameLengthLimits) {
  struct KeyCase {
    size_t length;
    LONG status;
  };
  // The documentation gives 255; Wine accepts 256 and refuses 257.
  const KeyCase keys[] = {
      {255, ERROR_SUCCESS}, {256, ERROR_SUCCESS}, {257, ERROR_INVALID_PARAMETER}};
  for (const KeyCase& c : keys) {
    SCOPED_TRACE(c.length);
    Text name = Repeat(WSTR('k'), c.length);
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(base, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        c.status);
    if (key != nullptr) RegCloseKey(key);
    key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(base, name.c_str(), 0, KEY_READ, &key), c.status);
    if (key != nullptr) RegCloseKey(key);
  }
  struct ValueCase {
    size_t length;
    LONG set;
    LONG query;
  };
  const ValueCase values[] = {{16383, ERROR_SUCCESS, ERROR_SUCCESS},
                              {16384, ERROR_INVALID_PARAMETER, ERROR_FILE_NOT_FOUND}};
  for (const ValueCase& c : values) {
    SCOPED_TRACE(c.length);
    Text name = Repeat(WSTR('v'), c.length);
    const BYTE data[1] = {7};
    EXPECT_EQ(RegSetValueExW(base, name.c_str(), 0, REG_BINARY, data, 1), c.set);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(base, name.c_str(), nullptr, nullptr, nullptr, &size), c.query);
  }
}

TEST_F(RegistryConformance, AccessRightsOfTheHandleAreChecked) {
  struct Case {
    const char* name;
    REGSAM access;
    bool canSet;
    bool canQuery;
    bool canEnumerate;
  };
  const Case cases[] = {
      {"none", 0, false, false, false},
      {"KEY_READ", KEY_READ, false, true, true},
      {"KEY_SET_VALUE", KEY_SET_VALUE, true, false, false},
      {"KEY_WRITE", KEY_WRITE, true, false, false},
      {"KEY_ALL_ACCESS", KEY_ALL_ACCESS, true, true, true},
      {"MAXIMUM_ALLOWED", MAXIMUM_ALLOWED, true, true, true},
      {"GENERIC_WRITE", static_cast<REGSAM>(GENERIC_WRITE), true, false, false},
      {"GENERIC_READ", static_cast<REGSAM>(GENERIC_READ), false, true, true},
  };
  const BYTE data[2] = {1, 2};
  ASSERT_EQ(RegSetValueExW(base, WSTR("present"), 0, REG_BINARY, data, 2), ERROR_SUCCESS);
  RegCloseKey(Create(WSTR("Child")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY key = Open(WSTR(""), c.access);
    auto expected = [](bool allowed) { return allowed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED; };
    EXPECT_EQ(RegSetValueExW(key, WSTR("written"), 0, REG_BINARY, data, 2), expected(c.canSet));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, WSTR("present"), nullptr, nullptr, nullptr, &size),
              expected(c.canQuery));
    WCHAR name[32];
    DWORD length = 32;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              expected(c.canEnumerate));
    length = 32;
    EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              expected(c.canQuery));
    EXPECT_EQ(RegDeleteValueW(key, WSTR("written")),
              c.canSet ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
    // Wine: opening or creating a subkey needs no right on the parent handle.
    HKEY child = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(key, WSTR("Child"), 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(child);
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    RegCloseKey(key);
  }
}

struct DataCase {
  const char* name;
  DWORD type;
  std::vector<BYTE> bytes;
};

std::vector<BYTE> Utf16Bytes(const std::vector<uint16_t>& units) {
  std::vector<BYTE> bytes;
  for (uint16_t unit : units) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  return bytes;
}

TEST_F(RegistryConformance, ValueDataComesBackByteForByte) {
  const DataCase cases[] = {
      {"REG_SZ", REG_SZ, Utf16Bytes({'t', 'e', 'x', 't', 0})},
      {"REG_SZ empty", REG_SZ, Utf16Bytes({0})},
      {"REG_SZ no data", REG_SZ, {}},
      {"REG_SZ inner NUL", REG_SZ, Utf16Bytes({'a', 0, 'b', 0})},
      {"REG_SZ line breaks", REG_SZ, Utf16Bytes({'a', '\r', '\n', 'b', 0})},
      {"REG_SZ quotes and backslashes", REG_SZ, Utf16Bytes({'"', '\\', '"', '=', 0})},
      {"REG_SZ surrogate pair", REG_SZ, Utf16Bytes({0xD83D, 0xDE00, 0})},
      {"REG_SZ lone surrogates", REG_SZ, Utf16Bytes({0xDC00, 'x', 0xD800, 0})},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, Utf16Bytes({'%', 'P', '%', 0})},
      {"REG_MULTI_SZ", REG_MULTI_SZ, Utf16Bytes({'a', 0, 'b', 0, 0})},
      {"REG_BINARY", REG_BINARY, {0x00, 0xFF, 0x10, 0x80}},
      {"REG_BINARY empty", REG_BINARY, {}},
      {"REG_DWORD", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"REG_DWORD short", REG_DWORD, {1, 2, 3}},
      {"REG_DWORD long", REG_DWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
      {"REG_QWORD", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"REG_NONE", REG_NONE, {9, 8, 7}},
      {"type 0x12345", 0x12345, {0xAB}},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.name);
    Text name = Widen(c.name);
    DWORD size = static_cast<DWORD>(c.bytes.size());
    ASSERT_EQ(RegSetValueExW(base, name.c_str(), 0, c.type, c.bytes.data(), size), ERROR_SUCCESS);
    // Size only.
    DWORD type = kSentinel;
    DWORD reported = kSentinel;
    ASSERT_EQ(RegQueryValueExW(base, name.c_str(), nullptr, &type, nullptr, &reported),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(reported, size);
    // Exactly the room: the bytes, and nothing written past them.
    std::vector<BYTE> buffer(size + 4, 0xCC);
    reported = size;
    ASSERT_EQ(RegQueryValueExW(base, name.c_str(), nullptr, &type, buffer.data(), &reported),
              ERROR_SUCCESS);
    EXPECT_EQ(reported, size);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + size), c.bytes);
    EXPECT_EQ(std::vector<BYTE>(buffer.begin() + size, buffer.end()), std::vector<BYTE>(4, 0xCC));
    if (size == 0) continue;
    // One byte short: ERROR_MORE_DATA, the size needed, the buffer untouched.
    std::fill(buffer.begin(), buffer.end(), 0xCC);
    reported = size - 1;
    EXPECT_EQ(RegQueryValueExW(base, name.c_str(), nullptr, &type, buffer.data(), &reported),
              ERROR_MORE_DATA);
    EXPECT_EQ(reported, size);
    EXPECT_EQ(buffer, std::vector<BYTE>(size + 4, 0xCC));
  }
}

TEST_F(RegistryConformance, TextComesBackAsStoredWithAnUncountedNulWhenThereIsRoom) {
  // Observed under Wine, for RegQueryValueExW and RegEnumValueW alike: text
  // keeps the size it was stored with; when its last two bytes are not both
  // zero and the buffer holds two more, a NUL unit follows, not counted.
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
    bool nulAfter;
  };
  const Case cases[] = {
      {"REG_SZ unterminated", REG_SZ, {'a', 0, 'b', 0, 'c', 0}, true},
      {"REG_EXPAND_SZ unterminated", REG_EXPAND_SZ, {'a', 0, 'b', 0, 'c', 0}, true},
      {"REG_MULTI_SZ unterminated", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0}, true},
      {"REG_SZ terminated", REG_SZ, {'a', 0, 'b', 0, 0, 0}, false},
      {"REG_SZ odd", REG_SZ, {'a', 0, 'b', 0, 'c'}, true},
      {"REG_MULTI_SZ odd", REG_MULTI_SZ, {'a', 0, 'b', 0, 'c'}, true},
      {"REG_SZ odd, a zero byte last", REG_SZ, {'a', 0, 'b', 0, 0}, false},
      {"REG_SZ odd, a NUL unit then a byte", REG_SZ, {'a', 0, 0, 0, 'x'}, true},
      {"REG_SZ empty", REG_SZ, {}, false},
      {"REG_BINARY", REG_BINARY, {'a', 0, 'b', 0, 'c', 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD stored = static_cast<DWORD>(c.bytes.size());
    // Observed under Wine: text whose next unit in the caller's memory, past
    // the size given, is NUL is stored two bytes longer (see below); a unit
    // that is not NUL follows every row here.
    std::vector<BYTE> source = c.bytes;
    source.insert(source.end(), {'z', 'z'});
    ASSERT_EQ(RegSetValueExW(base, WSTR("t"), 0, c.type, source.data(), stored), ERROR_SUCCESS);
    for (DWORD capacity = stored; capacity <= stored + 2; ++capacity) {
      SCOPED_TRACE(capacity);
      for (bool enumerate : {false, true}) {
        SCOPED_TRACE(enumerate ? "RegEnumValueW" : "RegQueryValueExW");
        std::vector<BYTE> buffer(stored + 4, 0xCC);
        DWORD size = capacity;
        WCHAR name[8];
        DWORD length = 8;
        ASSERT_EQ(
            enumerate
                ? RegEnumValueW(base, 0, name, &length, nullptr, nullptr, buffer.data(), &size)
                : RegQueryValueExW(base, WSTR("t"), nullptr, nullptr, buffer.data(), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(size, stored);
        std::vector<BYTE> expected = c.bytes;
        BYTE after = c.nulAfter && capacity >= stored + 2 ? 0 : 0xCC;
        expected.insert(expected.end(), {after, after, 0xCC, 0xCC});
        EXPECT_EQ(buffer, expected);
      }
    }
    DWORD size = kSentinel;
    ASSERT_EQ(RegQueryValueExW(base, WSTR("t"), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, stored);
    ASSERT_EQ(RegDeleteValueW(base, WSTR("t")), ERROR_SUCCESS);
  }
  // Observed under Wine: "abc" given as 6 bytes with a NUL unit after them
  // in memory is stored as 8, terminator and all. The stand-in never reads
  // past the size it is given, and stores 6.
  const BYTE terminatedInMemory[8] = {'a', 0, 'b', 0, 'c', 0, 0, 0};
  ASSERT_EQ(RegSetValueExW(base, WSTR("t"), 0, REG_SZ, terminatedInMemory, 6), ERROR_SUCCESS);
  DWORD size = kSentinel;
  ASSERT_EQ(RegQueryValueExW(base, WSTR("t"), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, WRENFIELD_STAND_IN ? 6u : 8u);
}

TEST_F(RegistryConformance, ValueArgumentsAndTheUnnamedValue) {
  const BYTE data[4] = {1, 2, 3, 4};
  // Wine: null data with a nonzero size is ERROR_NOACCESS; reserved is ignored.
  EXPECT_EQ(RegSetValueExW(base, WSTR("v"), 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegSetValueExW(base, WSTR("v"), /*Reserved=*/1, REG_BINARY, data, 4), ERROR_SUCCESS);
  BYTE buffer[4];
  EXPECT_EQ(RegQueryValueExW(base, WSTR("v"), nullptr, nullptr, buffer, nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD type = kSentinel;
  EXPECT_EQ(RegQueryValueExW(base, WSTR("v"), nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  // Observed under Wine: for a missing value, a size asked for alone comes
  // back 0; a size given with a buffer, and the type, are left alone.
  type = kSentinel;
  DWORD size = kSentinel;
  EXPECT_EQ(RegQueryValueExW(base, WSTR("missing"), nullptr, &type, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, 0u);
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExW(base, WSTR("missing"), nullptr, &type, buffer, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(size, sizeof buffer);
  EXPECT_EQ(type, kSentinel);
  // A null and an empty name are the same, unnamed value.
  ASSERT_EQ(RegSetValueExW(base, nullptr, 0, REG_BINARY, data, 2), ERROR_SUCCESS);
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExW(base, WSTR(""), nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(ValueNames(base), (std::vector<Text>{WSTR(""), WSTR("v")}));
  // Value names compare without case and keep their first spelling.
  ASSERT_EQ(RegSetValueExW(base, WSTR("MixedName"), 0, REG_BINARY, data, 1), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(base, WSTR("MIXEDNAME"), 0, REG_BINARY, data, 3), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(base), (std::vector<Text>{WSTR(""), WSTR("MixedName"), WSTR("v")}));
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExW(base, WSTR("mixedname"), nullptr, nullptr, buffer, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(RegDeleteValueW(base, WSTR("MIXEDname")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(base, WSTR("MixedName")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(base, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(base), std::vector<Text>{WSTR("v")});
}

TEST_F(RegistryConformance, EnumerationIsInNameOrderAndReportsShortBuffers) {
  // Wine: subkeys and values both come in name order, case folded to lower
  // case ('_' sorts before letters).
  const WCHAR* names[] = {WSTR("zeta"), WSTR("Alpha"), WSTR("beta"),
                          WSTR("_u"),   WSTR("a"),     WSTR("B")};
  for (const WCHAR* name : names) {
    RegCloseKey(Create(name));
    const BYTE data[1] = {1};
    ASSERT_EQ(RegSetValueExW(base, name, 0, REG_BINARY, data, 1), ERROR_SUCCESS);
  }
  const std::vector<Text> ordered = {WSTR("_u"), WSTR("a"),    WSTR("Alpha"),
                                     WSTR("B"),  WSTR("beta"), WSTR("zeta")};
  EXPECT_EQ(SubkeyNames(base), ordered);
  EXPECT_EQ(ValueNames(base), ordered);
  WCHAR name[16];
  DWORD length = 16;
  EXPECT_EQ(RegEnumKeyExW(base, 6, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValueW(base, 6, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  // "Alpha" needs 6 units with its terminator: 5 is too few, and the length
  // is left as given.
  for (WCHAR& unit : name) unit = WSTR('#');
  length = 5;
  EXPECT_EQ(RegEnumKeyExW(base, 2, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(length, 5u);
  length = 6;
  ASSERT_EQ(RegEnumKeyExW(base, 2, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(Text(name, 6), Text(WSTR("Alpha"), 6));
  EXPECT_EQ(name[6], WSTR('#'));
  // A value name too long for the buffer still reports the data's size.
  DWORD type = kSentinel;
  DWORD size = 0;
  length = 5;
  EXPECT_EQ(RegEnumValueW(base, 2, name, &length, nullptr, &type, nullptr, &size), ERROR_MORE_DATA);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(size, 1u);
  // Data too large for its buffer: the name is given, the size needed reported.
  BYTE data[1] = {0xCC};
  size = 0;
  length = 16;
  EXPECT_EQ(RegEnumValueW(base, 2, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(data[0], 0xCC);
  // The class is empty and the time is written.
  FILETIME time = {kSentinel, kSentinel};
  WCHAR keyClass[4] = {WSTR('#'), WSTR('#'), 0, 0};
  DWORD classLength = 4;
  length = 16;
  ASSERT_EQ(RegEnumKeyExW(base, 0, name, &length, nullptr, keyClass, &classLength, &time),
            ERROR_SUCCESS);
  EXPECT_EQ(classLength, 0u);
  EXPECT_EQ(keyClass[0], 0);
  EXPECT_FALSE(time.dwLowDateTime == kSentinel && time.dwHighDateTime == kSentinel);
}

TEST_F(RegistryConformance, DeletingKeys) {
  RegCloseKey(Create(WSTR("Parent\\Child")));
  // Wine: a key with subkeys, or a root, can't be deleted.
  EXPECT_EQ(RegDeleteKeyW(base, WSTR("Parent")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, WSTR("")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(base, WSTR("Missing")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(base, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(base, WSTR("\\Parent")), ERROR_BAD_PATHNAME);
  // A handle on a deleted key answers ERROR_KEY_DELETED, and still closes.
  HKEY child = Open(WSTR("Parent\\Child"), KEY_ALL_ACCESS);
  ASSERT_EQ(RegDeleteKeyW(base, WSTR("PARENT\\child")), ERROR_SUCCESS);
  const BYTE data[1] = {1};
  EXPECT_EQ(RegSetValueExW(child, WSTR("v"), 0, REG_BINARY, data, 1), ERROR_KEY_DELETED);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(child, WSTR("v"), nullptr, nullptr, nullptr, &size),
            ERROR_KEY_DELETED);
  HKEY below = kSentinelKey;
  EXPECT_EQ(RegCreateKeyExW(child, WSTR("below"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &below,
                            nullptr),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
  // Now a leaf, the parent goes, also through an empty subkey on its handle.
  HKEY parent = Open(WSTR("Parent"), KEY_ALL_ACCESS);
  EXPECT_EQ(RegDeleteKeyW(parent, WSTR("")), ERROR_SUCCESS);
  RegCloseKey(parent);
  EXPECT_TRUE(SubkeyNames(base).empty());
}

}  // namespace
