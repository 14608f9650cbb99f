// The stand-in's registry when memory or the file system fails: the call
// reports it and the store and the registry in memory stay as they were.

#include "RegistryTestSupport.h"

#include "testing/Heap.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/FileFaults.h"

#include <errno.h>
#include <unistd.h>

#include <string>

namespace {

std::string Header() {
  return "Windows Registry Editor Version 5.00\n\n";
}

// Large: big enough that a change stays in the log past a flush point (over
// the log's 64 KiB floor), small enough to sweep. A log left from the last
// round goes too: over a new store its changes would be applied on top.
void WriteStore(const std::string& path, bool large) {
  (void)unlink((path + ".log").c_str());
  std::string hex;
  for (int i = 0; i < (large ? 12000 : 1); ++i) hex += (i == 0 ? "" : ",") + std::string("ab");
  WriteFile(path, RegFile(Header() + "[HKEY_LOCAL_MACHINE\\W]\n\"old\"=hex:" + hex + "\n\n"));
}

using RegistryFaults = StoreTest;

// Every counted allocation of each call is made to fail in turn.
TEST_F(RegistryFaults, AllocationFailureChangesNothing) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "large" : "small");
    WriteStore(storePath, large);
    Reload();
    const std::string before = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
    SweepFaults(AllocationFaults(), [&](FaultRun& run) {
      WriteStore(storePath, large);
      Reload();
      run.CountLeaksFromHere();
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("W"), 0, KEY_ALL_ACCESS, &key),
                ERROR_SUCCESS);
      ASSERT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("")), before);
      const BYTE data[3] = {1, 2, 3};
      LONG set, created, deleted;
      HKEY child = nullptr;
      run.Armed([&] {
        set = RegSetValueExW(key, WSTR("new"), 0, REG_BINARY, data, 3);
        created = RegCreateKeyExW(key, WSTR("A\\B\\C"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &child, nullptr);
        deleted = RegDeleteValueW(key, WSTR("old"));
      });
      for (LONG status : {set, created, deleted}) {
        EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_NOT_ENOUGH_MEMORY) << status;
        if (!run.Faulted()) {
          EXPECT_EQ(status, ERROR_SUCCESS) << "failed with no fault injected";
        }
      }
      if (child != nullptr) RegCloseKey(child);
      // What failed left no trace, in memory or on disk.
      std::string now = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
      EXPECT_EQ(now.find("\"new\"") != std::string::npos, set == ERROR_SUCCESS);
      EXPECT_EQ(now.find("[\\W\\A\\B\\C]") != std::string::npos, created == ERROR_SUCCESS);
      EXPECT_EQ(now.find("\"old\"") == std::string::npos, deleted == ERROR_SUCCESS);
      RegCloseKey(key);
      Reload();
      EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("")), now) << "memory and files disagree";
      Reload();  // what the process holds is dropped, for the leak check
    });
  }
}

enum class Failing { Change, Close };

// Every call of the operation fails from the first one in the failing call.
struct FileFault {
  const char* name;
  const FileFaultSite* site;
  bool large;       // the close flushes the log (else it folds the log into the store)
  Failing failing;  // the call the fault is made in
  LONG status;      // what that call returns
  bool survives;    // the value is there after a reload
};

TEST_F(RegistryFaults, FileFaultsAreReportedAndLoseNothingAcknowledged) {
  const FileFault cases[] = {
      {"log write, disk full", &kWriteDiskFull, true, Failing::Change, ERROR_DISK_FULL, false},
      {"lock open, access denied", &kOpenDenied, true, Failing::Change, ERROR_ACCESS_DENIED, false},
      // A flush that fails loses nothing this process can see: the change
      // was written to the log, and a later flush point tries again.
      {"log flush, I/O error", &kFsyncFails, true, Failing::Close, ERROR_REGISTRY_IO_FAILED, true},
      {"log's folder flush, I/O error", &kFolderFsyncFails, true, Failing::Close,
       ERROR_REGISTRY_IO_FAILED, true},
      // A fold that fails (said) before the new store is in place leaves the
      // change in the log, which is flushed instead: the change is durable
      // and the flush point succeeds. When every fsync fails, it fails.
      {"fold, no temporary file", &kTemporaryFails, false, Failing::Close, ERROR_SUCCESS, true},
      {"fold, disk full", &kWriteDiskFull, false, Failing::Close, ERROR_SUCCESS, true},
      {"fold, flush fails", &kFsyncFails, false, Failing::Close, ERROR_REGISTRY_IO_FAILED, true},
      {"fold, rename fails", &kRenameFails, false, Failing::Close, ERROR_SUCCESS, true},
  };
  for (const FileFault& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStore(storePath, c.large);
    (void)unlink((storePath + ".log").c_str());
    Reload();
    // Beside a large store the close flushes the log, as a process's flush
    // points after its first do.
    if (c.large) SpendFirstFlushPoint();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("W"), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    std::string file = ReadFile(storePath);
    const BYTE data[1] = {9};
    CapturedStderr captured;
    if (c.failing == Failing::Change) c.site->Arm(1, /*persistent=*/true);
    EXPECT_EQ(RegSetValueExW(key, WSTR("new"), 0, REG_BINARY, data, 1),
              c.failing == Failing::Change ? c.status : ERROR_SUCCESS);
    if (c.failing == Failing::Close) c.site->Arm(1, /*persistent=*/true);
    EXPECT_EQ(RegCloseKey(key), c.failing == Failing::Close ? c.status : ERROR_SUCCESS);
    EXPECT_GT(c.site->Disarm().faults, 0u) << "the operation was never called";
    // The handle is closed even when its flush failed.
    EXPECT_EQ(TestRegistryOpenHandles(), 0u);
    std::string message = captured.Text();
    EXPECT_NE(message.find(c.site->Error() == ENOSPC   ? "No space left on device"
                           : c.site->Error() == EACCES ? "Permission denied"
                                                       : "Input/output error"),
              std::string::npos)
        << message;
    EXPECT_EQ(ReadFile(storePath), file) << "the store itself is never written in place";
    std::string listing = ListFolder(folder);
    EXPECT_EQ(listing.find(".registry.reg."), std::string::npos) << listing;
    Reload();
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("new"), nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("W"), 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, WSTR("new"), nullptr, nullptr, nullptr, &size),
              c.survives ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
  }
}

}  // namespace
