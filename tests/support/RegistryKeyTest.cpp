// The registry wrappers: which platform call each path makes and with what,
// the statuses and dispositions kept, the sizes written, and the mends for a
// name copy that fails and a handle that Create would overwrite.

#include "support/RegistryKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/recording/CallRecorder.h"
#include "testing/Heap.h"
#include "tests/common/FreshRegistry.h"
#include "tests/common/RegistryDump.h"

namespace {

const WCHAR* W(const char16_t* text) {
  return reinterpret_cast<const WCHAR*>(text);
}

std::vector<PlatformCall> Kinds(const std::vector<CallRecord>& calls) {
  std::vector<PlatformCall> kinds;
  for (const CallRecord& call : calls) kinds.push_back(call.call);
  return kinds;
}

// Reads a value through the platform: its type and bytes.
struct StoredValue {
  LONG status;
  DWORD type;
  std::vector<uint8_t> bytes;
};

StoredValue Query(HKEY root, const char16_t* subkey, const char16_t* name) {
  StoredValue value{ERROR_SUCCESS, 0, {}};
  HKEY key = nullptr;
  value.status = RegOpenKeyExW(root, W(subkey), 0, KEY_QUERY_VALUE, &key);
  if (value.status != ERROR_SUCCESS) return value;
  DWORD size = 0;
  value.status = RegQueryValueExW(key, W(name), nullptr, &value.type, nullptr, &size);
  if (value.status == ERROR_SUCCESS) {
    value.bytes.resize(size);
    value.status = RegQueryValueExW(key, W(name), nullptr, &value.type, value.bytes.data(), &size);
    value.bytes.resize(size);
  }
  RegCloseKey(key);
  return value;
}

class RegistryKeyTest : public FreshRegistryTest {};

TEST_F(RegistryKeyTest, EmptyOrNullSubkeyOpensParentWithoutCreate) {
  const char16_t* subkeys[] = {u"", nullptr};
  for (const char16_t* subkey : subkeys) {
    SCOPED_TRACE(subkey == nullptr ? "null subkey" : "empty subkey");
    StartRecordingCalls();
    {
      RegistryKey key(HKEY_LOCAL_MACHINE, W(subkey));
      EXPECT_EQ(key.status, ERROR_SUCCESS);
      EXPECT_EQ(key.disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    }
    std::vector<CallRecord> calls = StopRecordingCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].call, PlatformCall::RegOpenKeyExW);
    EXPECT_EQ(calls[0].key, HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(calls[0].textIsNull) << "the empty text, not a null pointer";
    EXPECT_EQ(calls[0].text, u"");
    EXPECT_EQ(calls[0].options, 0u);
    EXPECT_EQ(calls[0].access, 0u);
    std::vector<PlatformCall> kinds = Kinds(calls);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), PlatformCall::RegOpenKeyExW), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), PlatformCall::RegCreateKeyExW), 0);
  }
}

TEST_F(RegistryKeyTest, SubkeyIsCreatedWithAllAccessAndReportsDisposition) {
  struct Case {
    const char* name;
    DWORD disposition;
  };
  constexpr Case cases[] = {{"absent: created", REG_CREATED_NEW_KEY},
                            {"present: opened", REG_OPENED_EXISTING_KEY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRecordingCalls();
    {
      RegistryKey key(HKEY_LOCAL_MACHINE, W(u"Wrenfield"));
      EXPECT_EQ(key.status, ERROR_SUCCESS);
      EXPECT_EQ(key.disposition, c.disposition);
      EXPECT_NE(key.keyHandle, nullptr);
      EXPECT_EQ(key.name.Text()[0], u'W');
    }
    std::vector<CallRecord> calls = StopRecordingCalls();
    ASSERT_EQ(Kinds(calls), (std::vector<PlatformCall>{PlatformCall::RegCreateKeyExW,
                                                       PlatformCall::RegCloseKey}));
    EXPECT_EQ(calls[0].text, u"Wrenfield");
    EXPECT_EQ(calls[0].access, static_cast<REGSAM>(KEY_ALL_ACCESS));
    EXPECT_EQ(calls[0].access, 0xF003Fu);
    EXPECT_EQ(calls[0].options, 0u);
  }
}

// Create makes the new key before it closes the one held, so the held key
// can be the parent; the held handle is closed exactly once over the
// object's life, also when the create fails (the object then holds what
// the platform left, never the closed handle).
TEST_F(RegistryKeyTest, CreateClosesTheHeldKeyOnceAfterMakingTheNewOne) {
  HKEY neverIssued = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
  struct Case {
    const char* name;
    bool parentIsHeld;  // otherwise the parent is `parent`
    HKEY parent;
    const char16_t* subkey;
    LONG status;
    const char16_t* madeKey;  // what now exists under HKLM; null: nothing new
  };
  const Case cases[] = {
      {"under the root", false, HKEY_LOCAL_MACHINE, u"Second", ERROR_SUCCESS, u"Second"},
      {"under the held key itself", true, nullptr, u"Child", ERROR_SUCCESS, u"First\\Child"},
      {"refused by the platform", false, neverIssued, u"Third", ERROR_INVALID_HANDLE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY held = nullptr;
    HKEY made = nullptr;
    StartRecordingCalls();
    {
      RegistryKey key(HKEY_LOCAL_MACHINE, W(u"First"));
      ASSERT_EQ(key.status, ERROR_SUCCESS);
      held = key.keyHandle;
      HKEY parent = c.parentIsHeld ? key.keyHandle : c.parent;
      EXPECT_EQ(key.Create(parent, W(c.subkey)), c.status == ERROR_SUCCESS);
      EXPECT_EQ(key.status, c.status);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(key.name.Text())), c.subkey);
      if (c.status == ERROR_SUCCESS) {
        EXPECT_EQ(key.disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
        EXPECT_NE(key.keyHandle, nullptr);
        EXPECT_NE(key.keyHandle, held);
      } else {
        EXPECT_EQ(key.keyHandle, nullptr) << "what the platform left, not the closed handle";
      }
      made = key.keyHandle;
    }
    std::vector<CallRecord> calls = StopRecordingCalls();
    // Construction, then Create's call, then the closes.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].call, PlatformCall::RegCreateKeyExW);
    EXPECT_EQ(calls[1].key, c.parentIsHeld ? held : c.parent);
    EXPECT_EQ(calls[2].call, PlatformCall::RegCloseKey) << "the held key goes after the create";
    EXPECT_EQ(calls[2].key, held);
    std::vector<HKEY> closed;
    for (const CallRecord& call : calls) {
      if (call.call == PlatformCall::RegCloseKey) closed.push_back(call.key);
    }
    std::vector<HKEY> expectedClosed = {held};
    if (made != nullptr) expectedClosed.push_back(made);
    EXPECT_EQ(closed, expectedClosed) << "each handle closed once: the held one, then the new one";
    if (c.madeKey != nullptr) {
      HKEY check = nullptr;
      EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(c.madeKey), 0, KEY_QUERY_VALUE, &check),
                ERROR_SUCCESS);
      if (check != nullptr) RegCloseKey(check);
    }
  }
}

// An empty subkey opens the root itself: the object then holds
// HKEY_LOCAL_MACHINE, which neither Create nor the destructor may close.
// An ordinary handle is still closed by both.
TEST_F(RegistryKeyTest, PredefinedRootIsNeverClosedOrdinaryHandlesAre) {
  struct Case {
    const char* name;
    const char16_t* firstSubkey;  // what the object opens before Create
    bool createFirst;             // Create, then destroy; otherwise destroy only
    bool heldIsRoot;              // the object holds HKEY_LOCAL_MACHINE itself
  };
  constexpr Case cases[] = {
      {"root held, then Create", u"", true, true},
      {"root held, destroyed", u"", false, true},
      {"ordinary key held, then Create", u"First", true, false},
      {"ordinary key held, destroyed", u"First", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HKEY held = nullptr;
    StartRecordingCalls();
    {
      RegistryKey key(HKEY_LOCAL_MACHINE, W(c.firstSubkey));
      ASSERT_EQ(key.status, ERROR_SUCCESS);
      held = key.keyHandle;
      EXPECT_EQ(held == HKEY_LOCAL_MACHINE, c.heldIsRoot);
      if (c.createFirst) {
        EXPECT_TRUE(key.Create(HKEY_LOCAL_MACHINE, W(u"Wrenfield")));
      }
    }
    std::vector<CallRecord> calls = StopRecordingCalls();
    std::vector<HKEY> closed;
    for (const CallRecord& call : calls) {
      if (call.call == PlatformCall::RegCloseKey) closed.push_back(call.key);
    }
    EXPECT_EQ(std::count(closed.begin(), closed.end(), HKEY_LOCAL_MACHINE), 0)
        << "RegCloseKey(HKEY_LOCAL_MACHINE) was called";
    EXPECT_EQ(std::count(closed.begin(), closed.end(), held), c.heldIsRoot ? 0 : 1)
        << "an ordinary handle is closed exactly once";
    EXPECT_EQ(closed.size(), (c.heldIsRoot ? 0u : 1u) + (c.createFirst ? 1u : 0u))
        << "Create's own key is closed by the destructor";
  }
}

// Each predefined root an empty subkey opens is the root itself: neither
// Create nor the destructor closes it.
TEST_F(RegistryKeyTest, NoPredefinedRootIsClosed) {
  struct Case {
    const char* name;
    HKEY root;
  };
  const Case cases[] = {
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {"HKEY_USERS", HKEY_USERS},
  };
  const bool createRows[] = {false, true};
  for (const Case& c : cases) {
    for (bool create : createRows) {
      SCOPED_TRACE(testing::Message() << c.name << (create ? ", then Create" : ", destroyed"));
      HKEY made = nullptr;
      StartRecordingCalls();
      {
        RegistryKey key(c.root, W(u""));
        ASSERT_EQ(key.status, ERROR_SUCCESS);
        ASSERT_EQ(key.keyHandle, c.root);
        if (create) {
          EXPECT_TRUE(key.Create(HKEY_LOCAL_MACHINE, W(u"Wrenfield")));
          made = key.keyHandle;
        }
      }
      std::vector<CallRecord> calls = StopRecordingCalls();
      std::vector<HKEY> closed;
      for (const CallRecord& call : calls) {
        if (call.call == PlatformCall::RegCloseKey) closed.push_back(call.key);
      }
      EXPECT_EQ(closed, create ? std::vector<HKEY>{made} : std::vector<HKEY>{});
    }
  }
}

// Where no call wrote them, the fields keep their start values: a key's
// disposition 0 (until the open path sets REG_OPENED_EXISTING_KEY, which
// it does even when the open fails), a value's status 0.
TEST_F(RegistryKeyTest, FieldsKeepTheirStartValuesWhereNoCallWroteThem) {
  HKEY neverIssued = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
  struct Case {
    const char* name;
    const char16_t* subkey;
    LONG status;
    DWORD disposition;
  };
  constexpr Case cases[] = {
      {"open path refused: opened-existing all the same", u"", ERROR_INVALID_HANDLE,
       REG_OPENED_EXISTING_KEY},
      {"create refused before it wrote anything: 0", u"Sub", ERROR_INVALID_HANDLE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryKey key(neverIssued, W(c.subkey));
    EXPECT_EQ(key.status, c.status);
    EXPECT_EQ(key.disposition, c.disposition);
  }
  RegistryKey key(HKEY_LOCAL_MACHINE, W(u"Wrenfield"));
  RegistryValue value = key.Value(W(u"Unwritten"));
  EXPECT_EQ(value.status, ERROR_SUCCESS) << "0 before any write";
  EXPECT_EQ(value.keyHandle, key.keyHandle);
}

TEST_F(RegistryKeyTest, SetStringWritesTextWithTerminator) {
  struct Case {
    const char* name;
    const char16_t* valueName;
    const char16_t* text;
    size_t expectedBytes;
  };
  constexpr Case cases[] = {
      {"empty text: the terminator alone", u"Empty", u"", 2},
      {"four characters: ten bytes", u"Four", u"abcd", 10},
      {"non-ASCII and a surrogate pair", u"Wide", u"\u00e9\U0001F600", 8},
  };
  RegistryKey key(HKEY_LOCAL_MACHINE, W(u"Wrenfield"));
  ASSERT_EQ(key.status, ERROR_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRecordingCalls();
    RegistryValue value = key.Value(W(c.valueName));
    EXPECT_EQ(&value.SetString(W(c.text)), &value);
    EXPECT_EQ(value.status, ERROR_SUCCESS);
    std::vector<CallRecord> calls = StopRecordingCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(calls[0].data.size(), c.expectedBytes);
    StoredValue stored = Query(HKEY_LOCAL_MACHINE, u"Wrenfield", c.valueName);
    EXPECT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(stored.bytes, Utf16Bytes(c.text));
  }
}

TEST_F(RegistryKeyTest, NullOrEmptyValueNameWritesUnnamedValue) {
  const char16_t* names[] = {nullptr, u""};
  RegistryKey key(HKEY_LOCAL_MACHINE, W(u"Wrenfield"));
  int round = 0;
  for (const char16_t* name : names) {
    SCOPED_TRACE(name == nullptr ? "null name" : "empty name");
    std::u16string text = round++ == 0 ? u"first" : u"second";
    key.Value(W(name)).SetString(W(text.c_str()));
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, u"Wrenfield", nullptr).bytes, Utf16Bytes(text));
  }
}

TEST_F(RegistryKeyTest, OnlyKeysWithHandlesAreClosedAndValuesNeverClose) {
  StartRecordingCalls();
  {
    HKEY neverIssued = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    RegistryKey failed(neverIssued, W(u"Sub"));
    EXPECT_EQ(failed.status, ERROR_INVALID_HANDLE);
    EXPECT_EQ(failed.keyHandle, nullptr);
  }
  EXPECT_EQ(CountRecordedCalls(PlatformCall::RegCloseKey), 0u) << "a handle of 0 is not closed";
  {
    RegistryKey key(HKEY_LOCAL_MACHINE, W(u"Wrenfield"));
    { RegistryValue value = key.Value(W(u"v")); }
    RegistryValue(key.keyHandle, W(u"w")).SetString(W(u"x"));
    EXPECT_EQ(CountRecordedCalls(PlatformCall::RegCloseKey), 0u) << "values never close";
  }
  EXPECT_EQ(CountRecordedCalls(PlatformCall::RegCloseKey), 1u);
  StopRecordingCalls();
}

// A subkey whose copy fails must not turn the create of HKLM\Wrenfield into
// an open of HKLM itself.
TEST_F(RegistryKeyTest, FailedSubkeyCopyMakesNoCall) {
  StartRecordingCalls();
  {
    ScopedHeapFailure failure(1, HeapFailMode::Transient);
    RegistryKey key(HKEY_LOCAL_MACHINE, W(u"Wrenfield"));
    EXPECT_EQ(key.status, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(key.keyHandle, nullptr);
  }
  EXPECT_TRUE(StopRecordingCalls().empty());
}

// A value whose name copy fails must not write the key's unnamed value.
TEST_F(RegistryKeyTest, FailedValueNameCopyWritesNothing) {
  RegistryKey key(HKEY_LOCAL_MACHINE, W(u"Wrenfield"));
  key.Value(nullptr).SetString(W(u"keep-default"));
  StartRecordingCalls();
  {
    ScopedHeapFailure failure(1, HeapFailMode::Transient);
    RegistryValue value = key.Value(W(u"OEM info"));
    TestHeapDisarm();
    value.SetString(W(u"overwritten"));
    EXPECT_EQ(value.status, ERROR_NOT_ENOUGH_MEMORY);
  }
  EXPECT_EQ(CountRecordedCalls(PlatformCall::RegSetValueExW), 0u);
  StopRecordingCalls();
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, u"Wrenfield", nullptr).bytes, Utf16Bytes(u"keep-default"));
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, u"Wrenfield", u"OEM info").status, ERROR_FILE_NOT_FOUND);
}

}  // namespace
