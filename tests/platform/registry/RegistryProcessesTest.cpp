// Several processes on one store: flush points after another process's fold,
// RegFlushKey over another's unflushed change, writers at once, and no
// descriptor of the store in a child.

#include "RegistryTestSupport.h"
#include "StoreHelpers.h"
#include "platform/host/registry/RegistryExport.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

using StoreProcesses = StoreTest;

TEST_F(StoreProcesses, AFlushPointAfterAnotherProcessFoldedRewritesNothing) {
  Reload();
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("mine"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  ASSERT_TRUE(Exists(storePath + ".log"));
  ASSERT_NO_FATAL_FAILURE(RunChild(ChildEnd::Abandon, [&] {
    TestRegistryUseStore(storePath.c_str());
    HKEY k = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
    LONG status = SetBytes(k, WSTR("theirs"), REG_BINARY, "\x02");
    if (status == ERROR_SUCCESS) status = RegCloseKey(k);  // folds the small store's log
    return status;
  }));
  ASSERT_FALSE(Exists(storePath + ".log"));
  struct stat before = StatOf(storePath);
  std::string folded = ReadFile(storePath);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  struct stat after = StatOf(storePath);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the store was rewritten";
  EXPECT_EQ(ReadFile(storePath), folded);
  EXPECT_FALSE(Exists(storePath + ".log"));
  EXPECT_EQ(folded, RegFile(Header() + "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\Wrenfield]\n"
                                       "\"mine\"=hex:01\n\"theirs\"=hex:02\n\n"));
}

// RegFlushKey commits every change made so far, as on Windows CE, also one
// another process left unflushed in the log (it ended without a close or
// a normal exit).
TEST_F(StoreProcesses, RegFlushKeyCommitsAnotherProcesssUnflushedChange) {
  Reload();
  ASSERT_NO_FATAL_FAILURE(RunChild(ChildEnd::Abandon, [&] {
    TestRegistryUseStore(storePath.c_str());
    HKEY k = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
    return SetBytes(k, WSTR("theirs"), REG_BINARY, "\x02");
  }));
  ASSERT_TRUE(Exists(storePath + ".log"));
  ASSERT_FALSE(Exists(storePath));
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(storePath + ".log"));
  EXPECT_EQ(ReadFile(storePath),
            RegFile(Header() + "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\Wrenfield]\n"
                               "\"theirs\"=hex:02\n\n"));
}

TEST_F(StoreProcesses, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWriters = 2;
  constexpr int kValues = 40;
  pid_t children[kWriters];
  for (int p = 0; p < kWriters; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      alarm(60);
      int failures = 0;
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Stress"), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr) != ERROR_SUCCESS) {
        _exit(2);
      }
      for (int i = 0; i < kValues; ++i) {
        std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
        std::string data = std::to_string(p) + ":" + std::to_string(i);
        if (SetBytes(key, Wide(name).c_str(), REG_BINARY, data) != ERROR_SUCCESS) ++failures;
      }
      RegCloseKey(key);
      _exit(failures == 0 ? 0 : 1);  // leaves the log unfolded
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Reload();
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Stress"));
  for (int p = 0; p < kWriters; ++p) {
    for (int i = 0; i < kValues; ++i) {
      std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
      std::string expected = std::to_string(p) + ":" + std::to_string(i);
      char data[16] = {};
      DWORD size = sizeof data;
      ASSERT_EQ(RegQueryValueExW(key, Wide(name).c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(data), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(std::string(data, size), expected);
    }
  }
  RegCloseKey(key);
  EXPECT_EQ(ListFolder(folder).find(".registry.reg."), std::string::npos) << "a temporary file";
}

// Descriptors to the store, its log and its lock are close-on-exec: a
// child started while the store is being written inherits none of them.
std::string g_childFds;
int g_ownFds = 0;

std::string FolderLinks(const std::string& fdFolder, const std::string& prefix) {
  std::string found;
  std::string names = ListFolder(fdFolder);
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find(' ', start);
    if (end == std::string::npos) end = names.size();
    char target[4096];
    std::string link = fdFolder + "/" + names.substr(start, end - start);
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, length).rfind(prefix, 0) == 0) {
      found += std::string(target, length) + "\n";
    }
    start = end + 1;
  }
  return found;
}

// Where the child lists its descriptors: beside the folder (in it, the list
// would name the folder), under a name of this test's own, since the same
// test may run at once in another platform.
std::string ChildListing(const std::string& folder) {
  size_t slash = folder.rfind('/');
  return folder.substr(0, slash) + "/fds-" + folder.substr(slash + 1) + ".txt";
}

int SpawnDuringWrite(RegistryFileOperation operation, const char*, void* context) {
  if (operation != RegistryFileOperation::Write || !g_childFds.empty()) return 0;
  const std::string& folder = *static_cast<const std::string*>(context);
  std::string own = FolderLinks("/proc/self/fd", folder);
  g_ownFds = static_cast<int>(std::count(own.begin(), own.end(), '\n'));
  std::string command =
      "for f in /proc/self/fd/*; do readlink $f; done > '" + ChildListing(folder) + "'; true";
  g_childFds = "(ran)";
  if (system(command.c_str()) != 0) g_childFds = "(failed)";
  return 0;
}

TEST_F(StoreProcesses, NoDescriptorOfTheStoreLeaksIntoAChild) {
  WriteLargeStore(storePath);
  Reload();
  ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  g_childFds.clear();
  TestRegistrySetFileHook(SpawnDuringWrite, &folder);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);  // writes the temporary file
  TestRegistrySetFileHook(nullptr, nullptr);
  ASSERT_EQ(g_childFds, "(ran)");
  EXPECT_GE(g_ownFds, 2) << "the lock and the temporary file were open in the parent";
  std::string inherited = ReadFile(ChildListing(folder));
  (void)unlink(ChildListing(folder).c_str());
  EXPECT_NE(inherited, "") << "the child listed nothing";
  EXPECT_EQ(inherited.find(folder), std::string::npos) << inherited;
}

// Two processes that take turns on one key: each sets its value, the other
// then reads it (the parent after a change of its own), for many rounds.
// Each read and change is the next call after the other's change and must
// see it, whether the change came as a log record or, every so often, as a
// fold (a root's close folds the small store) or a flush of the log.
std::string Turn(int round) {
  char text[8];
  snprintf(text, sizeof text, "%04d", round);
  return text;
}

std::string ValueOf(HKEY key, const WCHAR* name) {
  char data[16] = {};
  DWORD size = sizeof data;
  LONG status = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  return status == ERROR_SUCCESS ? std::string(data, size) : "error " + std::to_string(status);
}

TEST_F(StoreProcesses, TwoProcessesTakingTurnsEachSeeTheOthersLastChange) {
  constexpr int kRounds = 300;
  Reload();
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Turns"));
  ASSERT_EQ(SetBytes(key, WSTR("a"), REG_BINARY, Turn(0)), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key, WSTR("b"), REG_BINARY, Turn(0)), ERROR_SUCCESS);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // The child goes on with the tree and the handle it was forked with.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);
    close(toChild[1]);
    close(toParent[0]);
    char turn = 0;
    for (int round = 1; round <= kRounds; ++round) {
      if (read(toChild[0], &turn, 1) != 1) _exit(3);
      if (ValueOf(key, WSTR("a")) != Turn(round)) _exit(1);
      if (SetBytes(key, WSTR("b"), REG_BINARY, Turn(round)) != ERROR_SUCCESS) _exit(2);
      if (round % 7 == 0 && RegFlushKey(key) != ERROR_SUCCESS) _exit(2);
      if (write(toParent[1], &turn, 1) != 1) _exit(3);
    }
    _exit(0);
  }
  close(toChild[0]);
  close(toParent[1]);  // a child that ends ends the parent's wait
  char turn = 1;
  int stale = 0;
  for (int round = 1; round <= kRounds; ++round) {
    ASSERT_EQ(SetBytes(key, WSTR("a"), REG_BINARY, Turn(round)), ERROR_SUCCESS);
    if (round % 10 == 0) {
      ASSERT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    }
    ASSERT_EQ(write(toChild[1], &turn, 1), 1);
    if (read(toParent[0], &turn, 1) != 1) break;  // the child failed
    // A change first: it must be made on top of the child's, not beside it.
    ASSERT_EQ(SetBytes(key, WSTR("c"), REG_BINARY, Turn(round)), ERROR_SUCCESS);
    std::string seen = ValueOf(key, WSTR("b"));
    if (seen != Turn(round)) {
      if (stale++ == 0) ADD_FAILURE() << "round " << round << ": read " << seen;
    }
  }
  close(toChild[1]);
  close(toParent[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the child read a stale value (1), failed a call (2) or lost its turn (3): " << status;
  EXPECT_EQ(stale, 0);
  RegCloseKey(key);
}

// A child forked while this process holds the store's shared lock (a walk)
// locks the store with a descriptor of its own: its change waits for the
// walk, as another process's would, and goes through once the walk ends.
TEST_F(StoreProcesses, AForkedChildLocksTheStoreWithADescriptorOfItsOwn) {
  Reload();
  ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  ASSERT_EQ(RegistryHoldShared(), ERROR_SUCCESS);
  setenv("WRENFIELD_REGISTRY_LOCK_WAIT", "0.3", 1);
  ASSERT_NO_FATAL_FAILURE(RunChild(ChildEnd::Abandon, [&] {
    LONG status = SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x02");
    return status == ERROR_TIMEOUT ? ERROR_SUCCESS : ERROR_INVALID_DATA;
  }));
  RegistryReleaseShared();
  ASSERT_NO_FATAL_FAILURE(RunChild(ChildEnd::Abandon, [&] {
    return SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x03");
  }));
  unsetenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, WSTR("v")), "\x03");
}

// A lock file removed by hand while a process has it open: a new one is made
// at the path by the next writer, and the process takes that one from its
// next call that finds the store changed, so it waits for whoever holds it.
TEST_F(StoreProcesses, ALockFileRemovedByHandGivesWayToTheOneAtThePath) {
  Reload();
  ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  std::string lock = storePath + ".lock";
  ASSERT_EQ(unlink(lock.c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(RunChild(ChildEnd::Abandon, [&] {
    TestRegistryUseStore(storePath.c_str());
    return SetBytes(HKEY_LOCAL_MACHINE, WSTR("w"), REG_BINARY, "\x02");
  }));
  ASSERT_TRUE(Exists(lock));
  int holder = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  setenv("WRENFIELD_REGISTRY_LOCK_WAIT", "0.3", 1);
  LONG held = SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x03");
  close(holder);
  LONG freed = SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x03");
  unsetenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  EXPECT_EQ(held, ERROR_TIMEOUT) << "the removed lock file was taken";
  EXPECT_EQ(freed, ERROR_SUCCESS);
  EXPECT_EQ(ValueOf(HKEY_LOCAL_MACHINE, WSTR("w")), "\x02");
}

// The log moved away by hand while a process has it open for its changes:
// the process's next change goes into a log at the log's path, where every
// other process looks, not into the file that was moved.
TEST_F(StoreProcesses, ALogMovedAwayByHandIsNoLongerWrittenTo) {
  WriteLargeStore(storePath);  // past the floor: changes stay in the log
  Reload();
  ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  std::string log = storePath + ".log";
  ASSERT_TRUE(Exists(log));
  ASSERT_EQ(rename(log.c_str(), (folder + "/moved.log").c_str()), 0);
  ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("w"), REG_BINARY, "\x02"), ERROR_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(RunChild(ChildEnd::Abandon, [&] {
    TestRegistryUseStore(storePath.c_str());
    return ValueOf(HKEY_LOCAL_MACHINE, WSTR("w")) == "\x02" ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }));
}

}  // namespace
