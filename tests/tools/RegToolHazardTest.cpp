// wrenfield-reg's hazards: the store's own files under any name, a failed
// export, a full stdout, a corrupt store, a store locked by a stopped
// process, links, and imports that must change all or nothing.

#include "ToolRunner.h"
#include "ToolStore.h"
#include "platform/host/registry/RegistryExport.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string K = "HKCU\\Software\\Seed";

// The seed store with a value big enough (12 KB) that small changes stay
// in the log, and that an export is larger than a few blocks.
std::string LargeSeedStore() {
  std::string hex;
  for (int i = 0; i < 12000; ++i) hex += (i == 0 ? "" : ",") + std::string("ab");
  return SeedStore() +
         RegFile("[HKEY_CURRENT_USER\\Software\\Seed\\Big]\n\"Blob\"=hex:" + hex + "\n")
             .substr(2);  // without a second byte-order mark
}

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

TEST_F(ToolTest, ExportNeverWritesTheStoreItsLogOrItsLockUnderAnyName) {
  WriteFile(storePath, LargeSeedStore());
  Reload();
  // One change in this process leaves a log beside the large store, and the
  // lock (its close flushes the log, as a process's later flush points do).
  SpendFirstFlushPoint();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WSTR("Software\\Seed"), 0, KEY_ALL_ACCESS, &key),
            ERROR_SUCCESS);
  const BYTE one[] = {1, 0, 0, 0};
  ASSERT_EQ(RegSetValueExW(key, WSTR("Logged"), 0, REG_DWORD, one, sizeof one), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(Exists(storePath + ".log"));
  ASSERT_TRUE(Exists(storePath + ".lock"));
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(storePath.c_str(), (folder + "/link.reg").c_str()), 0);
  ASSERT_EQ(link(storePath.c_str(), (folder + "/hard.reg").c_str()), 0);
  ASSERT_EQ(symlink((storePath + ".log").c_str(), (folder + "/log-link.reg").c_str()), 0);
  struct Case {
    std::string file;
    std::string says;
  };
  const Case cases[] = {
      {storePath, "it is the registry store,"},
      {folder + "/sub/../registry.reg", "it is the registry store,"},
      {folder + "/link.reg", "it is the registry store,"},
      {folder + "/hard.reg", "it is the registry store,"},
      {storePath + ".log", "it is the registry store's log"},
      {folder + "/log-link.reg", "it is the registry store's log"},
      {storePath + ".lock", "it is the registry store's lock"},
  };
  std::string store = ReadFile(storePath);
  std::string log = ReadFile(storePath + ".log");
  std::string lock = ReadFile(storePath + ".lock");
  std::string names = ListFolder(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ToolRun run = RunTool(storePath, {"export", K, c.file, "/y"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(storePath), store);
    EXPECT_EQ(ReadFile(storePath + ".log"), log);
    EXPECT_EQ(ReadFile(storePath + ".lock"), lock);
    EXPECT_EQ(ListFolder(folder), names) << "no temporary is left behind";
  }
}

TEST_F(ToolTest, ExportNeverCreatesTheLogOrTheLockWhereThereIsNone) {
  ASSERT_FALSE(Exists(storePath + ".log"));
  for (const char* suffix : {".log", ".lock"}) {
    ToolRun run = RunTool(storePath, {"export", K, storePath + suffix});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("only the registry writes"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(storePath + suffix));
  }
}

TEST_F(ToolTest, AFailedExportLeavesTheDestinationAsItWas) {
  WriteFile(storePath, LargeSeedStore());
  std::string destination = folder + "/out.reg";
  WriteFile(destination, "the previous export");
  ASSERT_EQ(chmod(destination.c_str(), 0640), 0);
  std::string names = ListFolder(folder);
  // Files may grow to one block: the 24 KB export can't be written.
  ToolRun failed = RunTool(storePath, {"export", K, destination, "/y"}, {}, 512);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("File too large"), std::string::npos) << failed.err;
  EXPECT_EQ(ReadFile(destination), "the previous export");
  EXPECT_EQ(ListFolder(folder), names) << "the temporary was removed";
  // Without the limit it is replaced whole, keeping its mode.
  ToolRun done = RunTool(storePath, {"export", K, destination, "/y"});
  EXPECT_EQ(done.exitCode, 0) << done.err;
  std::string exported = ReadFile(destination);
  EXPECT_EQ(exported.substr(0, 2), "\xFF\xFE");
  EXPECT_GT(exported.size(), 24000u);
  struct stat info;
  ASSERT_EQ(stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // And without /y it is kept.
  ToolRun refused = RunTool(storePath, {"export", K, destination});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("add /y to overwrite it"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile(destination), exported);
}

TEST_F(ToolTest, ExportRefusesWhatIsNotARegularFile) {
  ToolRun run = RunTool(storePath, {"export", K, "/dev/null", "/y"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
  ToolRun folderRun = RunTool(storePath, {"export", K, folder, "/y"});
  EXPECT_EQ(folderRun.exitCode, 1);
}

TEST_F(ToolTest, OutputThatCannotBeWrittenIsAFailure) {
  ChildOptions full;
  full.outputPath = "/dev/full";
  ToolRun run = RunToolBuild(WRENFIELD_REG_TOOL, storePath, {"query", "HKCU\\Software\\Seed", "/s"},
                             {}, full);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "reg: Unable to write the output: No space left on device\n");
}

TEST_F(ToolTest, ACorruptStoreIsSaidWithItsFileAndLine) {
  std::string corrupt = RegFile(
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Seed]\n"
      "\"Text\"=\"hello\"\nnot a line of a store\n");
  WriteFile(storePath, corrupt);
  struct Case {
    std::vector<std::string> arguments;
  };
  const Case cases[] = {{{"query", K}},
                        {{"add", K, "/v", "x", "/d", "y", "/f"}},
                        {{"delete", K, "/f"}},
                        {{"export", K, folder + "/out.reg"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ToolRun run = RunTool(storePath, c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(storePath + ":5: a line that is neither"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("reg: The registry store is corrupt, so nothing was read or changed\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFile(storePath), corrupt);
    EXPECT_FALSE(Exists(folder + "/out.reg"));
  }
}

// The store's lock held by a process that stopped (SIGSTOP) while holding
// it. The store waits a bounded time (WRENFIELD_REGISTRY_LOCK_WAIT): past
// it the tool fails, changing nothing, and says which lock and which
// process; within it, a holder that goes on again lets the tool finish.
TEST_F(ToolTest, AStoreLockedByAStoppedProcessFailsNamingTheLockAndItsHolder) {
  pid_t holder = ForkStoppedLockHolder(storePath + ".lock");
  ASSERT_GT(holder, 0);
  std::string store = ReadFile(storePath);
  const std::string lockLine =
      storePath + ".lock: held by process " + std::to_string(holder) + " for over";
  for (const char* verb : {"add", "query", "export"}) {
    SCOPED_TRACE(verb);
    std::vector<std::string> arguments = {verb, K, "/v", "Late", "/d", "x"};
    if (std::string(verb) == "query") arguments = {verb, K};
    if (std::string(verb) == "export") arguments = {verb, K, folder + "/out.reg"};
    ToolRun run = RunTool(storePath, arguments, {"WRENFIELD_REGISTRY_LOCK_WAIT=0.3"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(lockLine), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("locked by another process"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(storePath), store);
    EXPECT_FALSE(Exists(folder + "/out.reg"));
  }
  Child tool = StartTool(storePath, {"add", K, "/v", "Late", "/d", "x"});
  ASSERT_GT(tool.pid, 0);
  usleep(300 * 1000);
  EXPECT_TRUE(ChildRunning(tool)) << "the tool went past a held lock";
  EXPECT_EQ(ReadFile(storePath), store);
  ASSERT_EQ(kill(holder, SIGCONT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  ToolRun run = FinishTool(&tool);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Value("Software\\Seed", "Late"), "1:78000000");
}

TEST_F(ToolTest, LinksAreFollowedAndStayLinks) {
  // A linked store is changed at its target.
  std::string real = folder + "/real";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  WriteFile(real + "/target.reg", SeedStore());
  RemoveAll(storePath);
  ASSERT_EQ(symlink((real + "/target.reg").c_str(), storePath.c_str()), 0);
  ToolRun added = RunTool(storePath, {"add", K, "/v", "ViaLink", "/d", "x"});
  EXPECT_EQ(added.exitCode, 0) << added.err;
  EXPECT_TRUE(IsLink(storePath));
  EXPECT_EQ(Value("Software\\Seed", "ViaLink"), "1:78000000");
  EXPECT_NE(ReadFile(real + "/target.reg").find(Utf16Le("\"ViaLink\"")), std::string::npos);
  // The store's files are recognised beside the link's target, too.
  ToolRun lock = RunTool(storePath, {"export", K, real + "/target.reg.lock", "/y"});
  EXPECT_EQ(lock.exitCode, 1);
  EXPECT_NE(lock.err.find("the registry store's lock"), std::string::npos) << lock.err;
  // An export through a link replaces the target, and the link stays.
  std::string target = folder + "/export-target.reg";
  WriteFile(target, "old");
  ASSERT_EQ(symlink(target.c_str(), (folder + "/export-link.reg").c_str()), 0);
  ToolRun exported = RunTool(storePath, {"export", K, folder + "/export-link.reg", "/y"});
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_TRUE(IsLink(folder + "/export-link.reg"));
  EXPECT_NE(ReadFile(target).find(Utf16Le("[HKEY_CURRENT_USER\\Software\\Seed]")),
            std::string::npos);
  // A dangling link is refused, and nothing is made where it points.
  ASSERT_EQ(symlink((folder + "/nowhere.reg").c_str(), (folder + "/dangling.reg").c_str()), 0);
  ToolRun dangling = RunTool(storePath, {"export", K, folder + "/dangling.reg", "/y"});
  EXPECT_EQ(dangling.exitCode, 1);
  EXPECT_NE(dangling.err.find("a symbolic link to a missing file"), std::string::npos);
  EXPECT_FALSE(Exists(folder + "/nowhere.reg"));
}

TEST_F(ToolTest, ImportChangesAllOrNothingAndNamesTheBadLine) {
  std::string good = folder + "/good.reg";
  WriteFile(good, RegFile("Windows Registry Editor Version 5.00\n\n"
                          "[HKEY_CURRENT_USER\\Software\\Seed]\n\"Text\"=\"imported\"\n\n"
                          "[HKEY_CURRENT_USER\\Software\\Imported\\Deep]\n@=dword:7\n"));
  std::string bad = folder + "/bad.reg";
  WriteFile(bad, RegFile("Windows Registry Editor Version 5.00\n\n"
                         "[HKEY_CURRENT_USER\\Software\\Seed]\n\"Text\"=\"imported\"\n\n"
                         "[HKEY_CURRENT_USER\\Software\\Imported]\n\"n\"=dword:123456789\n"));
  std::string utf8 = folder + "/utf8.reg";
  WriteFile(utf8, "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n");
  std::string store = ReadFile(storePath);
  struct Case {
    std::string file;
    std::string says;
  };
  const Case refused[] = {
      {bad, bad + ":7: a dword that is not 1 to 8 hex digits: \"\"n\"=dword:123456789\"; "
                  "nothing was imported\n"},
      {utf8, utf8 + ": byte 0: a UTF-8 byte-order mark; save the file as UTF-16LE, or as "
                    "Windows-1252 without a mark; nothing was imported\n"},
      {folder + "/missing.reg", "The file '" + folder + "/missing.reg' was not found.\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.file);
    ToolRun run = RunTool(storePath, {"import", c.file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "reg: " + c.says);
    EXPECT_EQ(ReadFile(storePath), store);
    EXPECT_FALSE(Exists(storePath + ".log"));
  }
  ToolRun run = RunTool(storePath, {"import", good});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Value("Software\\Seed", "Text"), "1:69006d0070006f0072007400650064000000");
  EXPECT_EQ(Value("Software\\Seed", "Number"), "4:2a000000") << "other values stay";
  EXPECT_EQ(Value("Software\\Imported\\Deep", ""), "4:07000000");
}

}  // namespace

namespace {

// Subkeys of HKCU\`key`; -1 when the key is not there.
int Subkeys(const WCHAR* key) {
  HKEY open = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &open) != ERROR_SUCCESS) return -1;
  int count = 0;
  WCHAR name[64];
  DWORD length = 64;
  while (RegEnumKeyExW(open, static_cast<DWORD>(count), name, &length, nullptr, nullptr, nullptr,
                       nullptr) == ERROR_SUCCESS) {
    ++count;
    length = 64;
  }
  RegCloseKey(open);
  return count;
}

// A tree is deleted as one change: the tool stopped at any point leaves
// all of it or none, never part (nor, then, would a process killed part
// way).
TEST_F(ToolTest, ATreeIsDeletedAsOneChange) {
  std::string lines = "Windows Registry Editor Version 5.00\n\n";
  for (int i = 0; i < 200; ++i) {
    lines += "[HKEY_CURRENT_USER\\Tree\\K" + std::to_string(i) + "]\n\"v\"=\"x\"\n\n";
  }
  WriteFile(storePath, RegFile(lines));
  Reload();
  ASSERT_EQ(Subkeys(WSTR("Tree")), 200);
  Child tool = StartTool(storePath, {"delete", "HKCU\\Tree", "/f"});
  ASSERT_GT(tool.pid, 0);
  // The tool is stopped again and again, and the tree counted while it
  // stands (a count is skipped when it stopped holding the lock).
  setenv("WRENFIELD_REGISTRY_LOCK_WAIT", "0.05", 1);
  std::vector<int> partial;
  while (ChildRunning(tool)) {
    kill(tool.pid, SIGSTOP);
    if (RegistryHoldShared() == ERROR_SUCCESS) {
      int count = Subkeys(WSTR("Tree"));
      RegistryReleaseShared();
      if (count != 200 && count != -1) partial.push_back(count);
    }
    kill(tool.pid, SIGCONT);
    usleep(1000);
  }
  unsetenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  ToolRun run = FinishTool(&tool);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(partial.empty()) << "a reader saw " << partial.front() << " of 200 keys left";
  EXPECT_EQ(Subkeys(WSTR("Tree")), -1);
}

}  // namespace
