// Each registry operation, in-process, with its k-th allocation failing for
// every k and both modes: the call fails with ERROR_NOT_ENOUGH_MEMORY or
// succeeds; a failure changes nothing in memory or on disk and holds no
// memory, and the next call that succeeds sees the old state; a success is
// exactly the operation's change, never one addressed to another key or
// value. (The wide string's own sweeps are in tests/support; the window
// manager's in tests/platform/window.)

#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RegistryKey.h"
#include "testing/Heap.h"
#include "testing/Registry.h"
#include "tests/common/FaultSweep.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

// What a row makes before its operation and what the operation opens.
struct Held {
  RegistryKey* key = nullptr;  // a wrapper made before the operation
  HKEY handle = nullptr;       // a handle opened before the operation
  HKEY opened = nullptr;       // a handle the operation opened
};

// A status no call returns: the operation succeeded but its result is wrong.
constexpr LONG kWrongResult = -1;

HKEY Open(const char16_t* subkey, REGSAM access) {
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<const WCHAR*>(subkey), 0, access, &key);
  return key;
}

// The handle reads HKLM\Wrenfield's "Other" as the fixture wrote it.
bool ReadsOther(HKEY key) {
  WCHAR data[16] = {};
  DWORD size = sizeof data;
  return RegQueryValueExW(key, WSTR("Other"), nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                          &size) == ERROR_SUCCESS &&
         size == 10 && data[0] == u'k' && data[3] == u'p';
}

LONG SetText(HKEY key, const char16_t* name, const char16_t* text) {
  std::u16string data = text;
  return RegSetValueExW(key, reinterpret_cast<const WCHAR*>(name), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * 2));
}

struct OperationRow {
  const char* name;
  // Changes the fixture before the row (unarmed), or null.
  void (*prepare)();
  // The registry is loaded before the operation (else the operation loads it).
  bool loaded;
  void (*setup)(Held*);  // unarmed, or null
  LONG (*run)(Held*);    // armed; returns the operation's status
  // The registry after a success, from the registry before; null: unchanged.
  void (*change)(Dump*);
};

// The key is left open (the next TestRegistryUseStore drops it): its
// close would fold the change into the small store.
void WriteLogged() {
  HKEY key = Open(u"Wrenfield", KEY_ALL_ACCESS);
  SetText(key, u"Logged", u"yes");
}

const OperationRow kRows[] = {
    {"RegistryKey(HKLM, \"\") opens HKLM itself", nullptr, true, nullptr,
     [](Held*) {
       RegistryKey key(HKEY_LOCAL_MACHINE, WSTR(""));
       return key.status == ERROR_SUCCESS && key.keyHandle != HKEY_LOCAL_MACHINE ? kWrongResult
                                                                                 : key.status;
     },
     nullptr},
    {"RegistryKey(HKLM, \"Wrenfield\") opens the key", nullptr, true, nullptr,
     [](Held*) {
       RegistryKey key(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
       return key.status == ERROR_SUCCESS && !ReadsOther(key.keyHandle) ? kWrongResult : key.status;
     },
     nullptr},
    {"RegistryKey(HKLM, \"Wrenfield\\Fresh\") creates a key", nullptr, true, nullptr,
     [](Held*) {
       RegistryKey key(HKEY_LOCAL_MACHINE, WSTR("Wrenfield\\Fresh"));
       return key.status;
     },
     [](Dump* d) { (*d)[KeyEntry("HKLM\\Wrenfield\\Fresh")] = "key"; }},
    {"RegistryKey::Create(HKLM, \"Wrenfield\") over a key holding HKLM", nullptr, true,
     [](Held* held) { held->key = new RegistryKey(HKEY_LOCAL_MACHINE, WSTR("")); },
     [](Held* held) {
       held->key->Create(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
       return held->key->status == ERROR_SUCCESS && !ReadsOther(held->key->keyHandle)
                  ? kWrongResult
                  : held->key->status;
     },
     nullptr},
    {"Value(\"OEM info\").SetString writes a new value", nullptr, true,
     [](Held* held) { held->key = new RegistryKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield")); },
     [](Held* held) { return held->key->Value(WSTR("OEM info")).SetString(WSTR("Acme")).status; },
     [](Dump* d) { (*d)[ValueEntry("HKLM\\Wrenfield", "OEM info")] = TextEntry("Acme"); }},
    {"Value(\"Other\").SetString replaces a value", nullptr, true,
     [](Held* held) { held->key = new RegistryKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield")); },
     [](Held* held) {
       return held->key->Value(WSTR("Other")).SetString(WSTR("replaced by longer text")).status;
     },
     [](Dump* d) {
       (*d)[ValueEntry("HKLM\\Wrenfield", "Other")] = TextEntry("replaced by longer text");
     }},
    {"RegOpenKeyExW two levels down", nullptr, true, nullptr,
     [](Held* held) {
       LONG status =
           RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\Vendor"), 0, KEY_READ, &held->opened);
       DWORD size = 0;
       if (status == ERROR_SUCCESS && (RegQueryValueExW(held->opened, WSTR("Count"), nullptr,
                                                        nullptr, nullptr, &size) != ERROR_SUCCESS ||
                                       size != 4)) {
         return kWrongResult;
       }
       return status;
     },
     nullptr},
    {"RegCreateKeyExW a chain of new keys", nullptr, true, nullptr,
     [](Held* held) {
       return RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Wrenfield\\A\\B"), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &held->opened, nullptr);
     },
     [](Dump* d) {
       (*d)[KeyEntry("HKLM\\Wrenfield\\A")] = "key";
       (*d)[KeyEntry("HKLM\\Wrenfield\\A\\B")] = "key";
     }},
    {"RegCreateKeyExW an existing key", nullptr, true, nullptr,
     [](Held* held) {
       DWORD disposition = 0;
       LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\Vendor"), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &held->opened, &disposition);
       return status == ERROR_SUCCESS && disposition != REG_OPENED_EXISTING_KEY ? kWrongResult
                                                                                : status;
     },
     nullptr},
    {"RegSetValueExW a new binary value", nullptr, true,
     [](Held* held) { held->handle = Open(u"Wrenfield", KEY_ALL_ACCESS); },
     [](Held* held) {
       const BYTE data[3] = {1, 2, 3};
       return RegSetValueExW(held->handle, WSTR("New"), 0, REG_BINARY, data, 3);
     },
     [](Dump* d) {
       (*d)[ValueEntry("HKLM\\Wrenfield", "New")] = DataEntry(REG_BINARY, {1, 2, 3});
     }},
    {"RegSetValueExW replacing the unnamed value", nullptr, true,
     [](Held* held) { held->handle = Open(u"Wrenfield", KEY_ALL_ACCESS); },
     [](Held* held) { return SetText(held->handle, nullptr, u"a new default"); },
     [](Dump* d) { (*d)[ValueEntry("HKLM\\Wrenfield", "")] = TextEntry("a new default"); }},
    {"RegDeleteValueW", nullptr, true,
     [](Held* held) { held->handle = Open(u"Wrenfield", KEY_ALL_ACCESS); },
     [](Held* held) { return RegDeleteValueW(held->handle, WSTR("Other")); },
     [](Dump* d) { d->erase(ValueEntry("HKLM\\Wrenfield", "Other")); }},
    {"RegCloseKey", nullptr, true, [](Held* held) { held->handle = Open(u"Wrenfield", KEY_READ); },
     [](Held* held) {
       LONG status = RegCloseKey(held->handle);
       if (status == ERROR_SUCCESS) held->handle = nullptr;
       return status;
     },
     nullptr},
    {"store load", nullptr, false, nullptr,
     [](Held*) {
       WCHAR data[4] = {};
       DWORD size = sizeof data;
       LONG status = RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("RootSentinel"), nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(data), &size);
       return status == ERROR_SUCCESS && (size != 4 || data[0] != u'x') ? kWrongResult : status;
     },
     nullptr},
    {"store load with a change log", WriteLogged, false, nullptr,
     [](Held* held) {
       LONG status =
           RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"), 0, KEY_READ, &held->opened);
       if (status != ERROR_SUCCESS) return status;
       DWORD size = 0;
       status = RegQueryValueExW(held->opened, WSTR("Logged"), nullptr, nullptr, nullptr, &size);
       return status == ERROR_SUCCESS && size != 8 ? kWrongResult : status;
     },
     nullptr},
    {"store save (the change log folded)", WriteLogged, true, nullptr,
     [](Held*) { return static_cast<LONG>(TestRegistryFold()); }, nullptr},
};

void Cleanup(Held* held) {
  delete held->key;
  if (held->handle != nullptr) RegCloseKey(held->handle);
  if (held->opened != nullptr) RegCloseKey(held->opened);
  *held = Held{};
}

class OperationSweep : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    store = folder.File("registry.reg");
    fixtureBytes = WriteFixtureStore(store);
    ASSERT_FALSE(fixtureBytes.empty());
    // Warm up: the handle table has its room before any baseline is taken.
    TestRegistryUseStore(store.c_str());
    RegCloseKey(Open(u"Wrenfield", KEY_READ));
  }
  void TearDown() override { TestRegistryUseStore(nullptr); }

  // The fixture again, with nothing of it held in memory.
  void Reset() {
    for (const std::string& path : {store, store + ".log", store + ".lock"}) {
      (void)unlink(path.c_str());
    }
    WriteWholeFile(store, fixtureBytes);
    TestRegistryUseStore(store.c_str());
  }

  TempFolder folder;
  std::string store;
  std::string fixtureBytes;
};

TEST_F(OperationSweep, FailsWithOutOfMemoryOrSucceedsAndNeverHalfWay) {
  std::string figures;
  for (const OperationRow& row : kRows) {
    SCOPED_TRACE(row.name);
    std::vector<FaultSweepResult> results = SweepFaults(AllocationFaults(), [&](FaultRun& run) {
      Reset();
      if (row.prepare != nullptr) {
        row.prepare();
        ASSERT_TRUE(ReadFileState(store + ".log").exists) << "the row needs a change log";
        TestRegistryUseStore(store.c_str());
      }
      run.CountLeaksFromHere();
      Dump before;
      ASSERT_EQ(DumpRegistry(&before), ERROR_SUCCESS);
      if (!row.loaded) TestRegistryUseStore(store.c_str());
      Dump expected = before;
      if (row.change != nullptr) row.change(&expected);
      Held held;
      if (row.setup != nullptr) row.setup(&held);
      const FileState storeBefore = ReadFileState(store);
      const FileState logBefore = ReadFileState(store + ".log");

      LONG status = run.Armed([&] { return row.run(&held); });
      EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_NOT_ENOUGH_MEMORY) << status;
      if (!run.Faulted()) {
        EXPECT_EQ(status, ERROR_SUCCESS) << "failed with no fault injected";
      }
      Dump now;
      EXPECT_EQ(DumpRegistry(&now), ERROR_SUCCESS);
      if (status == ERROR_SUCCESS) {
        EXPECT_EQ(now, expected) << "the change is not exactly the operation's:\n" << Describe(now);
      } else {
        EXPECT_EQ(now, before) << "a failed call changed the registry:\n" << Describe(now);
        EXPECT_TRUE(ReadFileState(store) == storeBefore) << "the store file changed";
        EXPECT_TRUE(ReadFileState(store + ".log") == logBefore) << "the change log changed";
        // The next call, with memory back, sees the old state and succeeds.
        EXPECT_EQ(row.run(&held), ERROR_SUCCESS) << "the retry failed";
        EXPECT_EQ(DumpRegistry(&now), ERROR_SUCCESS);
        EXPECT_EQ(now, expected) << "the retry did not make the change";
      }
      Cleanup(&held);
      EXPECT_EQ(TestRegistryOpenHandles(), 0u) << "a handle was left open";
      Dump reloaded;
      EXPECT_EQ(DumpStoreFile(store, &reloaded), ERROR_SUCCESS);
      EXPECT_EQ(reloaded, now) << "the files and the memory disagree";
      TestRegistryUseStore(store.c_str());
    });
    if (HasFailure()) return;  // one broken run says enough
    ASSERT_EQ(results.size(), 2u);
    const uint64_t pointsPerMode[2] = {results[0].points, results[1].points};
    // The two modes may differ by a fold: a change folds the log into the
    // store when the log outgrows it, and the log's first line holds the
    // store's timestamps, so its size varies by a few bytes from run to run.
    figures += std::string("  ") + row.name + ": " + std::to_string(pointsPerMode[0]);
    if (pointsPerMode[1] != pointsPerMode[0]) {
      figures += " (persistent: " + std::to_string(pointsPerMode[1]) + ")";
    }
    figures += "\n";
  }
  printf("[figures] allocation points per operation:\n%s", figures.c_str());
}

}  // namespace
