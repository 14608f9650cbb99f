// A walk of the store under one shared lock: between RegistryHoldShared and
// RegistryReleaseShared reads take no lock and look at no file, and a
// change made meanwhile still works (the walk's lock is let go for it).

#include "RegistryTestSupport.h"

#include "platform/host/registry/FileOps.h"
#include "platform/host/registry/RegistryExport.h"
#include "testing/Registry.h"

#include <string>

namespace {

using WalkLock = StoreTest;

struct Counts {
  int locks = 0;
  int other = 0;  // opens and stats
};

int Count(RegistryFileOperation operation, const char* path, void* context) {
  (void)path;
  Counts* counts = static_cast<Counts*>(context);
  if (operation == RegistryFileOperation::Lock) {
    ++counts->locks;
  } else if (operation == RegistryFileOperation::Open || operation == RegistryFileOperation::Stat) {
    ++counts->other;
  }
  return 0;
}

// HKCU\Walk with 40 subkeys of a value each.
std::string WalkStore() {
  std::string lines = "Windows Registry Editor Version 5.00\n\n";
  for (int i = 0; i < 40; ++i) {
    lines += "[HKEY_CURRENT_USER\\Walk\\K" + std::to_string(i) + "]\n\"v\"=\"x\"\n\n";
  }
  return RegFile(lines);
}

// Opens, enumerates and reads every key below HKCU\Walk.
int WalkAll() {
  HKEY walk = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, WSTR("Walk"), 0, KEY_READ, &walk) != ERROR_SUCCESS) {
    return -1;
  }
  int values = 0;
  WCHAR name[64];
  for (DWORD i = 0;; ++i) {
    DWORD length = 64;
    if (RegEnumKeyExW(walk, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(walk, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    BYTE data[16];
    DWORD size = sizeof data;
    if (RegQueryValueExW(key, WSTR("v"), nullptr, nullptr, data, &size) == ERROR_SUCCESS) ++values;
    RegCloseKey(key);
  }
  RegCloseKey(walk);
  return values;
}

TEST_F(WalkLock, AWalkTakesTheSharedLockOnce) {
  WriteFile(storePath, WalkStore());
  WriteFile(storePath + ".lock", "");
  Reload();
  Counts unheld;
  TestRegistrySetFileHook(Count, &unheld);
  EXPECT_EQ(WalkAll(), 40);
  TestRegistrySetFileHook(nullptr, nullptr);
  EXPECT_GT(unheld.locks, 40) << "each call takes the lock";

  Counts held;
  TestRegistrySetFileHook(Count, &held);
  ASSERT_EQ(RegistryHoldShared(), ERROR_SUCCESS);
  ASSERT_EQ(RegistryHoldShared(), ERROR_SUCCESS);  // holds nest
  EXPECT_EQ(WalkAll(), 40);
  RegistryReleaseShared();
  EXPECT_EQ(WalkAll(), 40);
  RegistryReleaseShared();
  TestRegistrySetFileHook(nullptr, nullptr);
  EXPECT_EQ(held.locks, 1);
  EXPECT_LT(held.other, 10) << "the files are looked at when the lock is taken, not per call";

  // After the walk, each call takes the lock again.
  Counts after;
  TestRegistrySetFileHook(Count, &after);
  EXPECT_EQ(WalkAll(), 40);
  TestRegistrySetFileHook(nullptr, nullptr);
  EXPECT_EQ(after.locks, unheld.locks);
}

TEST_F(WalkLock, AChangeDuringAWalkLetsTheLockGoAndTakesItAgain) {
  WriteFile(storePath, WalkStore());
  Reload();
  ASSERT_EQ(RegistryHoldShared(), ERROR_SUCCESS);
  EXPECT_EQ(WalkAll(), 40);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, WSTR("Walk\\New"), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, WSTR("v"), 0, REG_SZ, reinterpret_cast<const BYTE*>(u"y"), 4),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(WalkAll(), 41);
  RegistryReleaseShared();
  Reload();
  EXPECT_EQ(WalkAll(), 41) << "the change is in the store";
}

}  // namespace
