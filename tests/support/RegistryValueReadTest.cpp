// Reading values through RegistryValue: every shape of stored data (absent,
// another type, too long, not terminated, odd-sized, empty) gives its own
// status and an empty text or an untouched number, and no read writes past
// the buffer the size asked for. The same source runs against the stand-in
// in both platforms and, built with MinGW, under Wine.

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/Win32.h"
#include "support/RegistryValue.h"
#include "support/WideString.h"
#include "tests/common/FaultSweep.h"

namespace {

using Text = std::basic_string<WCHAR>;

Text Widen(const char* ascii) {
  Text text;
  for (; *ascii != 0; ++ascii) text.push_back(static_cast<WCHAR>(*ascii));
  return text;
}

// Stored bytes of `units` UTF-16 units.
std::vector<BYTE> Bytes(const Text& units) {
  const BYTE* first = reinterpret_cast<const BYTE*>(units.data());
  return std::vector<BYTE>(first, first + units.size() * sizeof(WCHAR));
}

// Each test works in HKCU\Software\WrenfieldTest\<unique>, removed after.
class RegistryValueRead : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    char name[96];
    snprintf(name, sizeof name, "Software\\WrenfieldTest\\ValueRead-%lu-%d",
             static_cast<unsigned long>(GetCurrentThreadId()), ++counter);
    path = Widen(name);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
  }

  // Stores `bytes` as the value `name` of type `type`, as given. Wine
  // stores text two bytes longer when the unit after the given size is NUL
  // in the caller's memory, so a unit that is not NUL follows the bytes.
  void Store(const WCHAR* name, DWORD type, const std::vector<BYTE>& bytes) {
    std::vector<BYTE> source = bytes;
    source.insert(source.end(), {'z', 'z'});
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, bytes.empty() ? nullptr : source.data(),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }

  Text path;
  HKEY key = nullptr;
};

struct TextCase {
  const char* what;
  bool stored;
  DWORD type;
  Text data;  // the stored units, terminator (if any) included
  LONG status;
  Text text;
};

TEST_F(RegistryValueRead, EachShapeOfStoredDataGivesItsStatusAndText) {
  const WCHAR nul = 0;
  const TextCase cases[] = {
      {"absent", false, REG_SZ, Text(), ERROR_FILE_NOT_FOUND, Text()},
      {"text and its terminator", true, REG_SZ, Widen("hello") + nul, ERROR_SUCCESS,
       Widen("hello")},
      {"the terminator alone", true, REG_SZ, Text(1, nul), ERROR_SUCCESS, Text()},
      {"no bytes at all", true, REG_SZ, Text(), ERROR_SUCCESS, Text()},
      {"text without a terminator", true, REG_SZ, Widen("ab"), ERROR_INVALID_DATA, Text()},
      {"an inner NUL ends the text", true, REG_SZ, Widen("a") + nul + Widen("b") + nul,
       ERROR_SUCCESS, Widen("a")},
      {"REG_EXPAND_SZ", true, REG_EXPAND_SZ, Widen("x") + nul, ERROR_UNSUPPORTED_TYPE, Text()},
      {"REG_MULTI_SZ", true, REG_MULTI_SZ, Widen("x") + nul + nul, ERROR_UNSUPPORTED_TYPE, Text()},
      {"REG_BINARY", true, REG_BINARY, Widen("x") + nul, ERROR_UNSUPPORTED_TYPE, Text()},
      {"REG_DWORD", true, REG_DWORD, Text(2, nul), ERROR_UNSUPPORTED_TYPE, Text()},
      {"the longest text a string holds", true, REG_SZ, Text(65534, 'w') + nul, ERROR_SUCCESS,
       Text(65534, 'w')},
      {"one character longer", true, REG_SZ, Text(65535, 'w') + nul, ERROR_MORE_DATA, Text()},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    const WCHAR* name = WSTR("Fact");
    if (c.stored) Store(name, c.type, Bytes(c.data));
    // A string that held longer text before: a failed read leaves it empty.
    WideString text(WSTR("previous text, longer than some of the values"), -1);
    RegistryValue value(key, name);
    EXPECT_EQ(&value.GetString(text), &value);
    EXPECT_EQ(value.status, c.status);
    EXPECT_EQ(Text(text.Text()), c.text);
    EXPECT_EQ(text.Length(), c.text.size());
    if (c.stored) {
      ASSERT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS);
    }
  }
}

TEST_F(RegistryValueRead, AnOddNumberOfBytesIsNotText) {
  Store(WSTR("Odd"), REG_SZ, {'a', 0, 0});
  WideString text(nullptr, -1);
  EXPECT_EQ(RegistryValue(key, WSTR("Odd")).GetString(text).status, ERROR_INVALID_DATA);
  EXPECT_EQ(text.Length(), 0u);
}

TEST_F(RegistryValueRead, WrittenTextAndNumberReadBack) {
  RegistryValue(key, WSTR("Text")).SetString(WSTR("read me back"));
  RegistryValue(key, nullptr).SetString(WSTR("unnamed"));
  RegistryValue number(key, WSTR("Count"));
  EXPECT_EQ(number.SetDword(0xFEDCBA98u).status, ERROR_SUCCESS);

  WideString text(nullptr, -1);
  EXPECT_EQ(RegistryValue(key, WSTR("Text")).GetString(text).status, ERROR_SUCCESS);
  EXPECT_EQ(Text(text.Text()), Widen("read me back"));
  EXPECT_EQ(RegistryValue(key, WSTR("")).GetString(text).status, ERROR_SUCCESS);
  EXPECT_EQ(Text(text.Text()), Widen("unnamed"));
  DWORD read = 0;
  EXPECT_EQ(number.GetDword(read).status, ERROR_SUCCESS);
  EXPECT_EQ(read, 0xFEDCBA98u);

  // As stored: REG_DWORD of four bytes.
  DWORD type = 0;
  DWORD bytes = 0;
  ASSERT_EQ(RegQueryValueExW(key, WSTR("Count"), nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(bytes, 4u);
}

struct NumberCase {
  const char* what;
  bool stored;
  DWORD type;
  std::vector<BYTE> data;
  LONG status;
  DWORD number;  // what the number holds afterwards (it starts at 77)
};

TEST_F(RegistryValueRead, EachShapeOfStoredNumberGivesItsStatus) {
  const NumberCase cases[] = {
      {"absent", false, REG_DWORD, {}, ERROR_FILE_NOT_FOUND, 77},
      {"four bytes", true, REG_DWORD, {0x04, 0x03, 0x02, 0x01}, ERROR_SUCCESS, 0x01020304u},
      {"two bytes", true, REG_DWORD, {0x01, 0x02}, ERROR_INVALID_DATA, 77},
      {"eight bytes", true, REG_DWORD, {1, 2, 3, 4, 5, 6, 7, 8}, ERROR_INVALID_DATA, 77},
      {"no bytes", true, REG_DWORD, {}, ERROR_INVALID_DATA, 77},
      {"REG_SZ", true, REG_SZ, {'7', 0, 0, 0}, ERROR_UNSUPPORTED_TYPE, 77},
      {"REG_BINARY of four bytes", true, REG_BINARY, {1, 0, 0, 0}, ERROR_UNSUPPORTED_TYPE, 77},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored) Store(WSTR("Count"), c.type, c.data);
    DWORD number = 77;
    RegistryValue value(key, WSTR("Count"));
    EXPECT_EQ(&value.GetDword(number), &value);
    EXPECT_EQ(value.status, c.status);
    EXPECT_EQ(number, c.number);
    if (c.stored) {
      ASSERT_EQ(RegDeleteValueW(key, WSTR("Count")), ERROR_SUCCESS);
    }
  }
}

TEST_F(RegistryValueRead, AValueOfAKeyThatFailedKeepsThePlatformsStatus) {
  RegistryValue value(nullptr, WSTR("Fact"));
  WideString text(WSTR("kept?"), -1);
  DWORD number = 5;
  EXPECT_EQ(value.GetString(text).status, ERROR_INVALID_HANDLE);
  EXPECT_EQ(text.Length(), 0u);
  EXPECT_EQ(value.GetDword(number).status, ERROR_INVALID_HANDLE);
  EXPECT_EQ(number, 5u);
}

// Every allocation of a read failing in turn: the read either succeeds with
// the whole text or reports ERROR_NOT_ENOUGH_MEMORY with the empty text,
// never a text of the unnamed value, and leaks nothing.
TEST_F(RegistryValueRead, AFailedAllocationIsReportedNeverReadAsAnotherValue) {
  Store(WSTR("Fact"), REG_SZ, Bytes(Widen("the fact") + WCHAR(0)));
  Store(WSTR(""), REG_SZ, Bytes(Widen("unnamed") + WCHAR(0)));
  Store(WSTR("Count"), REG_DWORD, {9, 0, 0, 0});
  SweepFaults(AllocationFaults(), [&](FaultRun& run) {
    LONG textStatus = 0;
    LONG numberStatus = 0;
    DWORD number = 1;
    WideString text(nullptr, -1);
    run.Armed([&] {
      textStatus = RegistryValue(key, WSTR("Fact")).GetString(text).status;
      numberStatus = RegistryValue(key, WSTR("Count")).GetDword(number).status;
    });
    Text read = text.Text();
    if (textStatus == ERROR_SUCCESS) {
      EXPECT_EQ(read, Widen("the fact"));
    } else {
      EXPECT_EQ(textStatus, ERROR_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(read, Text());
    }
    if (numberStatus == ERROR_SUCCESS) {
      EXPECT_EQ(number, 9u);
    } else {
      EXPECT_EQ(numberStatus, ERROR_NOT_ENOUGH_MEMORY);
      EXPECT_EQ(number, 1u);
    }
    EXPECT_EQ(textStatus != ERROR_SUCCESS || numberStatus != ERROR_SUCCESS, run.Faulted());
  });
}

}  // namespace
