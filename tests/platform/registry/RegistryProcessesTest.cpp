// Several processes on one store: flush points after another process's fold,
// RegFlushKey over another's unflushed change, writers at once, and no
// descriptor of the store in a child.

#include "RegistryTestSupport.h"
#include "StoreHelpers.h"

#include <signal.h>
#include <stdio.h>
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

}  // namespace
