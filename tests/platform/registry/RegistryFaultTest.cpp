// The stand-in's registry when memory or the file system fails: the call
// reports it and the store and the registry in memory stay as they were.

#include "RegistryTestSupport.h"

#include "testing/Heap.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/FileFaults.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// One file operation failing with `error`, each time it is called: on the
// path given, or (null) on any.
struct PathFault {
  RegistryFileOperation operation;
  const char* path;
  int error;
  int faults;
};

int FailOnPath(RegistryFileOperation operation, const char* path, void* context) {
  PathFault* fault = static_cast<PathFault*>(context);
  if (operation != fault->operation) return 0;
  if (fault->path != nullptr && (path == nullptr || strcmp(path, fault->path) != 0)) return 0;
  ++fault->faults;
  return fault->error;
}

int KillAtRename(RegistryFileOperation operation, const char*, void*) {
  if (operation == RegistryFileOperation::Rename) raise(SIGKILL);
  return 0;
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

const BYTE kByte[1] = {5};

// A fold removes the temporary files of writers that died mid-fold; it
// lists the store's folder through the file layer. When the listing fails
// the fold says so (one line naming the folder) and succeeds: the file
// left waits for a later fold, and no change is lost.
TEST_F(RegistryFaults, AFolderThatCannotBeListedForLeftoversIsSaidAndLosesNothing) {
  struct Case {
    const char* name;
    RegistryFileOperation operation;
    bool onFolder;  // the fault is on the folder's path (else on a descriptor)
    int error;
  };
  const Case cases[] = {
      {"the folder's open, access denied", RegistryFileOperation::Open, true, EACCES},
      {"reading its entries, I/O error", RegistryFileOperation::ReadDirectory, false, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStore(storePath, /*large=*/false);
    Reload();
    // A writer killed at its fold's rename leaves its temporary file.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      alarm(20);
      TestRegistryUseStore(storePath.c_str());
      TestRegistrySetFileHook(KillAtRename, nullptr);
      (void)RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("died"), 0, REG_BINARY, kByte, 1);
      (void)RegCloseKey(HKEY_LOCAL_MACHINE);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_NE(ListFolder(folder).find(".registry.reg."), std::string::npos) << ListFolder(folder);
    Reload();
    PathFault fault{c.operation, c.onFolder ? folder.c_str() : nullptr, c.error, 0};
    TestRegistrySetFileHook(FailOnPath, &fault);
    CapturedStderr captured;
    EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("new"), 0, REG_BINARY, kByte, 1),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // the fold
    TestRegistrySetFileHook(nullptr, nullptr);
    EXPECT_GT(fault.faults, 0) << "the listing never reached the file layer";
    std::string message = captured.Text();
    EXPECT_EQ(Lines(message), 1) << message;
    EXPECT_NE(message.find(folder +
                           ": cannot be read for the temporary files of writers that "
                           "died: " +
                           strerror(c.error)),
              std::string::npos)
        << message;
    EXPECT_FALSE(Exists(storePath + ".log")) << "the fold took the log in";
    EXPECT_NE(ListFolder(folder).find(".registry.reg."), std::string::npos) << "removed anyway";
    Reload();
    DWORD size = 0;
    for (const WCHAR* name : {WSTR("died"), WSTR("new")}) {
      EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, name, nullptr, nullptr, nullptr, &size),
                ERROR_SUCCESS);
    }
    // The next fold finds the folder readable and removes the file.
    ASSERT_EQ(RegDeleteValueW(HKEY_LOCAL_MACHINE, WSTR("died")), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(ListFolder(folder).find(".registry.reg."), std::string::npos) << ListFolder(folder);
  }
}

// Past the lock's wait the line names the holder, found in /proc/locks,
// which is read through the file layer. When it can't be read the call
// still fails after the wait, saying that other processes held the lock,
// and changes nothing.
TEST_F(RegistryFaults, ALockTableThatCannotBeReadLeavesTheHolderUnnamed) {
  WriteStore(storePath, /*large=*/false);
  std::string lock = storePath + ".lock";
  pid_t holder = ForkStoppedLockHolder(lock);
  ASSERT_GT(holder, 0);
  setenv("WRENFIELD_REGISTRY_LOCK_WAIT", "0.3", 1);
  Reload();
  std::string before = ReadFile(storePath);
  PathFault fault{RegistryFileOperation::Open, "/proc/locks", EACCES, 0};
  TestRegistrySetFileHook(FailOnPath, &fault);
  CapturedStderr captured;
  alarm(20);  // waiting forever fails the run
  LONG status = RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("new"), 0, REG_BINARY, kByte, 1);
  alarm(0);
  TestRegistrySetFileHook(nullptr, nullptr);
  unsetenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(status, ERROR_TIMEOUT);
  EXPECT_EQ(fault.faults, 1) << "the lock table was not read through the file layer";
  std::string message = captured.Text();
  EXPECT_EQ(Lines(message), 1) << message;
  EXPECT_NE(
      message.find(lock + ": held or waited for by other processes for over 300 ms; given up"),
      std::string::npos)
      << message;
  EXPECT_EQ(ReadFile(storePath), before);
  EXPECT_FALSE(Exists(storePath + ".log"));
  Reload();
  EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("new"), 0, REG_BINARY, kByte, 1), ERROR_SUCCESS)
      << "the lock is free again";
}

}  // namespace
