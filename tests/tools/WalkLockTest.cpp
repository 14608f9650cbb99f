// A walk of the store under one shared lock: between RegistryHoldShared and
// RegistryReleaseShared reads take no lock and look at no file, and a
// change made meanwhile still works (the walk's lock is let go for it).

#include "RegistryTestSupport.h"

#include "platform/host/registry/FileOps.h"
#include "platform/host/registry/LockWait.h"
#include "platform/host/registry/RegistryExport.h"
#include "testing/Registry.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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
  // Without a walk's lock, the first call loads the store under the lock;
  // each later one finds the store's and log's entries as they were and
  // takes no lock.
  Counts unheld;
  TestRegistrySetFileHook(Count, &unheld);
  EXPECT_EQ(WalkAll(), 40);
  TestRegistrySetFileHook(nullptr, nullptr);
  EXPECT_EQ(unheld.locks, 1) << "a call on an unchanged store took the lock";
  EXPECT_GT(unheld.other, 2 * 100) << "the calls did not each look at the files";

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

  // After the walk, each call looks at the files again, and the store being
  // as it was, takes no lock.
  Counts after;
  TestRegistrySetFileHook(Count, &after);
  EXPECT_EQ(WalkAll(), 40);
  TestRegistrySetFileHook(nullptr, nullptr);
  EXPECT_EQ(after.locks, 0);
  EXPECT_GT(after.other, 2 * 100);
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

// A child that holds the store's lock shared until `release` is written.
pid_t HoldSharedUntil(const std::string& lock, int ready, int release) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(lock.c_str(), O_RDONLY);
    char one = 1;
    if (fd < 0 || flock(fd, LOCK_SH) != 0 || write(ready, &one, 1) != 1) _exit(1);
    _exit(read(release, &one, 1) == 1 ? 0 : 1);
  }
  return pid;
}

// A child process that makes one change in one call (K0's value removed:
// the walk then counts 39) and ends, with 0 when the change was made.
pid_t RemoveAValueInChild() {
  pid_t pid = fork();
  if (pid == 0) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, WSTR("Walk\\K0"), 0, KEY_ALL_ACCESS, &key);
    if (status == ERROR_SUCCESS) status = RegDeleteValueW(key, WSTR("v"));
    if (key != nullptr) RegCloseKey(key);
    _exit(status == ERROR_SUCCESS ? 0 : 1);
  }
  return pid;
}

// True while a writer waits for the lock: a waiting writer holds a read
// lock of its own on byte 1 of the lock file (an open-file-description
// lock, apart from the flock), which a write lock would meet.
bool WriterWaits(int fd) {
  struct flock range;
  memset(&range, 0, sizeof range);
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 1;
  range.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

// Waits (10 s at most) until a writer waits for the lock.
bool UntilAWriterWaits(const std::string& lock) {
  int fd = open(lock.c_str(), O_RDONLY);
  bool waits = false;
  for (int i = 0; fd >= 0 && i < 1000 && !(waits = WriterWaits(fd)); ++i) {
    struct timespec nap = {0, 10 * 1000000L};
    nanosleep(&nap, nullptr);
  }
  if (fd >= 0) close(fd);
  return waits;
}

// flock lets a shared lock in beside another while an exclusive one
// waits, so walks that overlap would keep a writer out for as long as they
// keep coming. A walk that begins while a writer waits begins after it.
TEST_F(WalkLock, AWalkBegunWhileAWriterWaitsBeginsAfterTheWrite) {
  WriteFile(storePath, WalkStore());
  WriteFile(storePath + ".lock", "");
  Reload();
  int ready[2], release[2], counted[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  ASSERT_EQ(pipe(counted), 0);
  alarm(60);  // a wait that never ends fails the run
  pid_t holder = HoldSharedUntil(storePath + ".lock", ready[1], release[0]);
  char one = 0;
  ASSERT_EQ(read(ready[0], &one, 1), 1);
  pid_t writer = RemoveAValueInChild();
  ASSERT_TRUE(UntilAWriterWaits(storePath + ".lock"));
  pid_t reader = fork();
  if (reader == 0) {
    char values = -1;
    if (RegistryHoldShared() == ERROR_SUCCESS) {
      values = static_cast<char>(WalkAll());
      RegistryReleaseShared();
    }
    _exit(write(counted[1], &values, 1) == 1 ? 0 : 1);
  }
  // The walk's count, if it came while the first reader still held the lock.
  struct pollfd early = {counted[0], POLLIN, 0};
  (void)poll(&early, 1, 300);
  ASSERT_EQ(write(release[1], &one, 1), 1);
  char values = 0;
  ASSERT_EQ(read(counted[0], &values, 1), 1);
  int status = -1;
  EXPECT_EQ(waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's change failed";
  waitpid(holder, nullptr, 0);
  waitpid(reader, nullptr, 0);
  alarm(0);
  EXPECT_EQ(values, 39) << "the walk went ahead of the writer that waited";
  for (int fd : {ready[0], ready[1], release[0], release[1], counted[0], counted[1]}) close(fd);
}

// A writer stopped while it waits keeps readers out for the lock's bound
// at most, then they go ahead.
TEST_F(WalkLock, AWriterStoppedWhileItWaitsHoldsReadersForTheBoundOnly) {
  WriteFile(storePath, WalkStore());
  WriteFile(storePath + ".lock", "");
  Reload();
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  alarm(60);
  pid_t holder = HoldSharedUntil(storePath + ".lock", ready[1], release[0]);
  char one = 0;
  ASSERT_EQ(read(ready[0], &one, 1), 1);
  pid_t writer = RemoveAValueInChild();
  ASSERT_TRUE(UntilAWriterWaits(storePath + ".lock"));
  kill(writer, SIGSTOP);
  ASSERT_EQ(write(release[1], &one, 1), 1);
  waitpid(holder, nullptr, 0);
  setenv("WRENFIELD_REGISTRY_LOCK_WAIT", "0.3", 1);
  LONG held = RegistryHoldShared();
  int values = held == ERROR_SUCCESS ? WalkAll() : -1;
  if (held == ERROR_SUCCESS) RegistryReleaseShared();
  unsetenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  alarm(0);
  EXPECT_EQ(held, ERROR_SUCCESS);
  EXPECT_EQ(values, 40);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
