// The store as a careless or hostile user leaves it: links and special
// files where the store's own files go, copies and edits of the store while
// changes wait in its log, other people's files beside it, and the faults
// that must fail the call with a line naming the file.

#include "RegistryTestSupport.h"

#include "platform/host/registry/ContentHash.h"
#include "testing/Heap.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Header() {
  return "Windows Registry Editor Version 5.00\n\n";
}

// A store large enough that a few small changes stay in the log.
std::string LargeStore(const std::string& extra = "") {
  std::string hex;
  for (int i = 0; i < 3000; ++i) hex += (i == 0 ? "" : ",") + std::string("ab");
  return RegFile(Header() + "[HKEY_LOCAL_MACHINE\\W]\n\"old\"=hex:" + hex + "\n" + extra + "\n");
}

LONG SetByte(const WCHAR* name, BYTE byte) {
  return RegSetValueExW(HKEY_LOCAL_MACHINE, name, 0, REG_BINARY, &byte, 1);
}

// The byte of a one-byte value of HKLM, or -1 when there is none.
int ByteOf(const WCHAR* name) {
  BYTE byte = 0;
  DWORD size = 1;
  LONG status = RegQueryValueExW(HKEY_LOCAL_MACHINE, name, nullptr, nullptr, &byte, &size);
  return status == ERROR_SUCCESS && size == 1 ? byte : -1;
}

LONG OpenStatus() {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("W"), 0, KEY_READ, &key);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return status;
}

long Lines(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

struct stat StatOf(const std::string& path) {
  struct stat info;
  memset(&info, 0, sizeof info);
  (void)lstat(path.c_str(), &info);
  return info;
}

using RegistryOutside = StoreTest;

// A link planted at the log or the lock (in a folder others can write) is
// never followed: the call fails with a line naming the file, and what the
// link points to is neither changed nor made.
TEST_F(RegistryOutside, LinksAtTheLogOrTheLockAreNeverFollowed) {
  struct Case {
    const char* name;
    const char* suffix;
    bool targetExists;
  };
  const Case cases[] = {
      {"the log, to a file of the user's", ".log", true},
      {"the lock, to a file that does not exist", ".lock", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRegistryUseStore(nullptr);
    for (const char* suffix : {"", ".log", ".lock"}) (void)unlink((storePath + suffix).c_str());
    std::string target = folder + "/target";
    (void)unlink(target.c_str());
    if (c.targetExists) {
      WriteFile(target, "the user's own text");
      ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    }
    ASSERT_EQ(symlink(target.c_str(), (storePath + c.suffix).c_str()), 0);
    Reload();
    CapturedStderr captured;
    EXPECT_NE(SetByte(WSTR("v"), 1), ERROR_SUCCESS);
    (void)TestRegistryFold();  // whatever it returns, it must not follow the link
    std::string message = captured.Text();
    EXPECT_EQ(Lines(message), 1) << message;
    EXPECT_NE(message.find(storePath + c.suffix), std::string::npos) << message;
    if (c.targetExists) {
      EXPECT_EQ(ReadFile(target), "the user's own text");
      EXPECT_EQ(StatOf(target).st_mode & 0777, 0640u);
    } else {
      EXPECT_FALSE(Exists(target)) << "a file was made through the link";
    }
    EXPECT_TRUE(S_ISLNK(StatOf(storePath + c.suffix).st_mode));
  }
}

// A FIFO or a folder where the lock or the log goes: every call returns at
// once with a failure and one line naming the file, for readers and
// writers alike.
TEST_F(RegistryOutside, ALockOrLogThatIsNotARegularFileFailsWithALine) {
  struct Case {
    const char* name;
    const char* suffix;
    bool fifo;  // else a folder
  };
  const Case cases[] = {
      {"a FIFO lock", ".lock", true},
      {"a folder lock", ".lock", false},
      {"a FIFO log", ".log", true},
      {"a folder log", ".log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRegistryUseStore(nullptr);
    for (const char* suffix : {".log", ".lock"}) RemoveAll(storePath + suffix);
    WriteFile(storePath, LargeStore());
    std::string path = storePath + c.suffix;
    ASSERT_EQ(c.fifo ? mkfifo(path.c_str(), 0600) : mkdir(path.c_str(), 0700), 0);
    Reload();
    alarm(20);  // a blocking open fails the run
    CapturedStderr captured;
    LONG read = OpenStatus();
    LONG write = SetByte(WSTR("v"), 1);
    alarm(0);
    EXPECT_NE(read, ERROR_SUCCESS);
    EXPECT_NE(write, ERROR_SUCCESS);
    std::string message = captured.Text();
    EXPECT_EQ(Lines(message), 1) << message;
    EXPECT_NE(message.find(path + ": "), std::string::npos) << message;
    EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
  }
  RemoveAll(storePath + ".lock");
  RemoveAll(storePath + ".log");
}

// A store named directly that is a folder or a device: refused with a line,
// and no lock file is made beside it.
TEST_F(RegistryOutside, NoLockIsMadeBesideAStoreThatIsAFolderOrADevice) {
  bool devNullLockBefore = Exists("/dev/null.lock");
  struct Case {
    const char* name;
    std::string store;
  };
  const Case cases[] = {{"a folder", folder + "/store.d"}, {"/dev/null", "/dev/null"}};
  ASSERT_EQ(mkdir((folder + "/store.d").c_str(), 0700), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRegistryUseStore(c.store.c_str());
    CapturedStderr captured;
    EXPECT_EQ(SetByte(WSTR("v"), 1), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(OpenStatus(), ERROR_REGISTRY_CORRUPT);
    std::string message = captured.Text();
    EXPECT_EQ(Lines(message), 1) << message;
    EXPECT_NE(message.find(c.store), std::string::npos) << message;
    EXPECT_FALSE(Exists(c.store + ".lock") && c.store != "/dev/null") << "a lock beside it";
  }
  EXPECT_EQ(Exists("/dev/null.lock"), devNullLockBefore) << "a lock file was made in /dev";
  TestRegistryUseStore(nullptr);
}

// A run as root keeps a user's store, log and lock the user's; and a lock
// that root left in the user's folder does not stop the user's own runs.
std::string SetAndFoldAsUser(const std::string& place) {
  TestRegistryUseStore((place + "/registry.reg").c_str());
  CapturedStderr captured;
  LONG set = SetByte(WSTR("user"), 2);
  LONG fold = TestRegistryFold();
  std::string message = captured.Text();
  TestRegistryUseStore(nullptr);
  return "set " + std::to_string(set) + ", fold " + std::to_string(fold) + ", lines " +
         std::to_string(Lines(message));
}

TEST_F(RegistryOutside, ARunAsRootKeepsTheUsersOwnershipOfTheStore) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to own files as another user";
  constexpr uid_t kUser = 65534;
  ASSERT_EQ(chmod(folder.c_str(), 0711), 0);  // lets the user through to the folder below
  std::string place = folder + "/home";
  ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
  std::string store = place + "/registry.reg";
  WriteFile(store, LargeStore());
  ASSERT_EQ(chmod(store.c_str(), 0600), 0);
  ASSERT_EQ(chown(place.c_str(), kUser, kUser), 0);
  ASSERT_EQ(chown(store.c_str(), kUser, kUser), 0);
  TestRegistryUseStore(store.c_str());
  ASSERT_EQ(SetByte(WSTR("root"), 1), ERROR_SUCCESS);  // stays in the log
  for (const char* suffix : {".log", ".lock"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(StatOf(store + suffix).st_uid, kUser);
    EXPECT_EQ(StatOf(store + suffix).st_gid, kUser);
  }
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  EXPECT_EQ(StatOf(store).st_uid, kUser) << "the rewrite gave the store to root";
  EXPECT_EQ(StatOf(store).st_gid, kUser);
  EXPECT_EQ(StatOf(store).st_mode & 0777, 0600u);
  TestRegistryUseStore(nullptr);
  // A lock root made and owns, 0644 as root's umask leaves it.
  ASSERT_EQ(chown((store + ".lock").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((store + ".lock").c_str(), 0644), 0);
  std::string result = AsNobody(place, SetAndFoldAsUser, /*handOver=*/false);
  if (result == "skip") GTEST_SKIP() << "the user nobody can't be had";
  EXPECT_EQ(result, "set 0, fold 0, lines 0");
  TestRegistryUseStore(store.c_str());
  EXPECT_EQ(ByteOf(WSTR("user")), 2);
  EXPECT_EQ(ByteOf(WSTR("root")), 1);
}

// A change that waits in the log survives whatever keeps the store's
// content: a touch, a copy of the folder that keeps times (cp -a), and a
// backup put back.
void Touch(const std::string& store, const std::string&) {
  struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  ASSERT_EQ(utimensat(AT_FDCWD, store.c_str(), times, 0), 0);
}

void CopyFolderKeepingTimes(const std::string& store, const std::string& folder) {
  std::string copy = folder + "/copy";
  std::string command = "cp -a '" + folder + "/place' '" + copy + "' && rm -rf '" + folder +
                        "/place' && mv '" + copy + "' '" + folder + "/place'";
  ASSERT_EQ(system(command.c_str()), 0);
  (void)store;
}

void BackupAndRestore(const std::string& store, const std::string& folder) {
  std::string backup = folder + "/backup.reg";
  WriteFile(backup, ReadFile(store));
  ASSERT_EQ(unlink(store.c_str()), 0);
  WriteFile(store, ReadFile(backup));
}

TEST_F(RegistryOutside, AWaitingChangeSurvivesWhatKeepsTheStoresContent) {
  struct Case {
    const char* name;
    void (*operation)(const std::string& store, const std::string& folder);
  };
  const Case cases[] = {{"touch", Touch},
                        {"cp -a of the folder", CopyFolderKeepingTimes},
                        {"a backup put back", BackupAndRestore}};
  std::string place = folder + "/place";
  std::string store = place + "/registry.reg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAll(place);
    ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
    WriteFile(store, LargeStore());
    TestRegistryUseStore(store.c_str());
    ASSERT_EQ(SetByte(WSTR("acknowledged"), 7), ERROR_SUCCESS);
    ASSERT_TRUE(Exists(store + ".log")) << "the change was folded at once";
    TestRegistryUseStore(nullptr);  // as a process that ends without folding
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);  // so a new file's times differ
    c.operation(store, folder);
    TestRegistryUseStore(store.c_str());
    CapturedStderr captured;
    EXPECT_EQ(ByteOf(WSTR("acknowledged")), 7);
    ASSERT_EQ(SetByte(WSTR("next"), 8), ERROR_SUCCESS);
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    TestRegistryUseStore(store.c_str());
    EXPECT_EQ(ByteOf(WSTR("acknowledged")), 7) << "lost at the next writer's fold";
    EXPECT_EQ(ByteOf(WSTR("next")), 8);
    EXPECT_EQ(captured.Text(), "") << "nothing to say: the content was the same";
    TestRegistryUseStore(nullptr);
  }
}

// The tie's hash: the same bytes give the same hash however a writer cuts
// them into pieces, and a change of one byte, or of the length, another.
TEST(RegistryContentHash, PiecesDoNotMatterContentDoes) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>((i * 131) & 0xFF);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  uint64_t whole = HashOf(data, bytes.size());
  for (size_t piece : {1, 3, 7, 8, 31, 32, 33, 100}) {
    SCOPED_TRACE(piece);
    ContentHash hash;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      hash.Add(data + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(hash.Value(), whole);
  }
  for (size_t at : {0, 31, 32, 500, 999}) {
    std::string changed = bytes;
    changed[at] ^= 1;
    EXPECT_NE(HashOf(reinterpret_cast<const uint8_t*>(changed.data()), changed.size()), whole)
        << at;
  }
  EXPECT_NE(HashOf(data, bytes.size() - 1), whole);
  std::string longer = bytes + '\0';
  EXPECT_NE(HashOf(reinterpret_cast<const uint8_t*>(longer.data()), longer.size()), whole);
}

// The store edited outside while a change waits in the log: the change is
// applied over the edit, one line says so, and the next writer folds both.
// A log whose changes a fold already put in the store (its writer died
// before removing it) is recognised by content and says nothing.
TEST_F(RegistryOutside, AnOutsideEditWhileAChangeWaitsKeepsBoth) {
  WriteFile(storePath, LargeStore());
  Reload();
  ASSERT_EQ(SetByte(WSTR("acknowledged"), 7), ERROR_SUCCESS);
  TestRegistryUseStore(nullptr);
  std::string log = ReadFile(storePath + ".log");
  WriteFile(storePath, LargeStore("\n[HKEY_LOCAL_MACHINE]\n\"edited\"=hex:05\n"));
  Reload();
  {
    CapturedStderr captured;
    EXPECT_EQ(ByteOf(WSTR("acknowledged")), 7);
    std::string message = captured.Text();
    EXPECT_EQ(Lines(message), 1) << message;
    EXPECT_NE(message.find(storePath + ".log: "), std::string::npos) << message;
  }
  {
    CapturedStderr captured;
    ASSERT_EQ(SetByte(WSTR("next"), 8), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(storePath + ".log") && ReadFile(storePath + ".log") == log)
        << "the writer left the overtaken log as it was";
    EXPECT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    Reload();
    EXPECT_EQ(ByteOf(WSTR("acknowledged")), 7);
    EXPECT_EQ(ByteOf(WSTR("edited")), 5);
    EXPECT_EQ(ByteOf(WSTR("next")), 8);
    EXPECT_EQ(captured.Text(), "") << "said once, then folded";
  }
  SCOPED_TRACE("a log left behind by a fold");
  for (BYTE byte = 1; byte <= 9; ++byte) ASSERT_EQ(SetByte(WSTR("folded"), byte), ERROR_SUCCESS);
  std::string waiting = ReadFile(storePath + ".log");
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  WriteFile(storePath + ".log", waiting);
  Reload();
  CapturedStderr captured;
  EXPECT_EQ(ByteOf(WSTR("folded")), 9);
  ASSERT_EQ(SetByte(WSTR("after"), 10), ERROR_SUCCESS);
  // The new log starts afresh: nothing of the old one's records is left
  // after the new record, to be applied again.
  EXPECT_EQ(ReadFile(storePath + ".log").find(Utf16Le("\"folded\"")), std::string::npos);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  Reload();
  EXPECT_EQ(ByteOf(WSTR("after")), 10);
  EXPECT_EQ(ByteOf(WSTR("folded")), 9);
  EXPECT_EQ(captured.Text(), "");
}

// A change that the tree says changes nothing, made after the store was
// edited outside while this process's log is open: the edit may have
// changed that value, so the change is written, and the value is the one set.
TEST_F(RegistryOutside, ASetThatLooksUnchangedAfterAnOutsideEditIsKept) {
  WriteFile(storePath, LargeStore("\n[HKEY_LOCAL_MACHINE]\n\"x\"=hex:01\n"));
  Reload();
  ASSERT_EQ(ByteOf(WSTR("x")), 1);
  ASSERT_EQ(SetByte(WSTR("other"), 7), ERROR_SUCCESS);  // the log is made, and kept
  WriteFile(storePath, LargeStore("\n[HKEY_LOCAL_MACHINE]\n\"x\"=hex:02\n"));
  CapturedStderr captured;  // the log is applied over the edit, said
  ASSERT_EQ(SetByte(WSTR("x"), 1), ERROR_SUCCESS);
  EXPECT_EQ(ByteOf(WSTR("x")), 1);
  EXPECT_EQ(ByteOf(WSTR("other")), 7);
  Reload();
  EXPECT_EQ(ByteOf(WSTR("x")), 1) << "the set was skipped as unchanged";
  EXPECT_EQ(ByteOf(WSTR("other")), 7);
}

// Files beside the store that look like its temporaries are left alone
// unless the store made them: only names with the store's check digits go.
TEST_F(RegistryOutside, OnlyTheStoresOwnTemporariesAreRemoved) {
  const char* const kOthers[] = {".registry.reg.backup", ".registry.reg.notes1",
                                 ".registry.reg.0123456789abcdef", ".registry.reg.XXXXXX"};
  for (const char* name : kOthers) WriteFile(folder + "/" + name, name);
  for (int save = 0; save < 2; ++save) {
    ASSERT_EQ(SetByte(WSTR("v"), static_cast<BYTE>(save)), ERROR_SUCCESS);
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  }
  for (const char* name : kOthers) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(folder + "/" + name), name);
  }
}

// Faults that once went unsaid: each call that can't read or persist what
// it asked fails, and one line names the file and the reason.
TEST_F(RegistryOutside, AStoreTooLargeForMemoryFailsWithALine) {
  std::string start = RegFile(Header() + "[HKEY_LOCAL_MACHINE\\W]\n");
  int fd = open(storePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  ASSERT_EQ(ftruncate(fd, 3ll << 30), 0);  // sparse: 3 GB of NUL past the header
  close(fd);
  Reload();
  CapturedStderr captured;
  EXPECT_EQ(OpenStatus(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(SetByte(WSTR("v"), 1), ERROR_NOT_ENOUGH_MEMORY);
  std::string message = captured.Text();
  EXPECT_EQ(Lines(message), 1) << message;
  EXPECT_NE(message.find(storePath + ": too large"), std::string::npos) << message;
}

uint64_t g_bytesRead = 0;

ssize_t CountingRead(int fd, void* buffer, size_t size) {
  ssize_t got = RegistryDefaultFileOps().read(fd, buffer, size);
  if (got > 0) g_bytesRead += static_cast<uint64_t>(got);
  return got;
}

TEST_F(RegistryOutside, AStoreIsJudgedByItsHeaderBeforeItIsReadWhole) {
  std::string garbage(64 << 20, 'g');
  WriteFile(storePath, garbage);
  Reload();
  static RegistryFileOps ops = RegistryDefaultFileOps();
  ops.read = CountingRead;
  g_bytesRead = 0;
  TestRegistrySetFileOps(&ops);
  HeapCounts before = TestHeapCounts();
  CapturedStderr captured;
  EXPECT_EQ(OpenStatus(), ERROR_REGISTRY_CORRUPT);
  HeapCounts after = TestHeapCounts();
  TestRegistrySetFileOps(nullptr);
  EXPECT_LT(g_bytesRead, 1u << 20) << "the file was read whole";
  EXPECT_LT(after.allocatedBytes - before.allocatedBytes, 1u << 20) << "a buffer for all of it";
  std::string message = captured.Text();
  EXPECT_EQ(Lines(message), 1) << message;
  EXPECT_NE(message.find("byte-order mark"), std::string::npos) << message;
}

// Judged on its first bytes, a large store is refused with the line a
// whole read would give: the byte-order mark first, then an odd size (at
// the file's last byte), then the header.
TEST_F(RegistryOutside, AJudgementOnTheFirstBytesSaysWhatAWholeReadWould) {
  std::string body(10000, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"an odd size, and no header", RegFile("Windows Registry Editor Version 4.00\n") + body + "y",
       ": byte <last>: an odd number of bytes"},
      {"no header", RegFile("Windows Registry Editor Version 4.00\n") + body, ":1: not the header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, c.bytes);
    Reload();
    CapturedStderr captured;
    EXPECT_EQ(OpenStatus(), ERROR_REGISTRY_CORRUPT);
    std::string message = captured.Text();
    EXPECT_EQ(Lines(message), 1) << message;
    std::string expected = c.expected;
    size_t last = expected.find("<last>");
    if (last != std::string::npos) expected.replace(last, 6, std::to_string(c.bytes.size() - 1));
    EXPECT_NE(message.find(storePath + expected), std::string::npos) << message;
  }
}

// Names near the file-name limit: the temporary's name is cut to fit, so
// the fold succeeds; a name whose lock can't fit fails with a line.
TEST_F(RegistryOutside, StoreNamesNearTheFileNameLimit) {
  struct Case {
    size_t length;
    LONG set;
  };
  const Case cases[] = {{NAME_MAX - 5, ERROR_SUCCESS}, {NAME_MAX - 3, ERROR_FILENAME_EXCED_RANGE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string store = folder + "/" + std::string(c.length, 'n');
    TestRegistryUseStore(store.c_str());
    CapturedStderr captured;
    EXPECT_EQ(SetByte(WSTR("v"), 3), c.set);
    if (c.set == ERROR_SUCCESS) {
      EXPECT_EQ(TestRegistryFold(), ERROR_SUCCESS);
      EXPECT_TRUE(Exists(store)) << "the fold wrote nothing";
      TestRegistryUseStore(store.c_str());
      EXPECT_EQ(ByteOf(WSTR("v")), 3);
      EXPECT_EQ(captured.Text(), "");
    } else {
      std::string message = captured.Text();
      EXPECT_EQ(Lines(message), 1) << message;
      EXPECT_NE(message.find(store + ".lock: "), std::string::npos) << message;
    }
  }
  TestRegistryUseStore(nullptr);
}

// HOME unset: the account's home from the password database, as XDG tools
// do, instead of no store at all. Only read: nothing is made there.
TEST_F(RegistryOutside, WithoutHomeTheAccountsHomeFolderIsUsed) {
  std::string saved[3];
  const char* const kNames[] = {"HOME", "XDG_STATE_HOME", "WRENFIELD_REGISTRY"};
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* value = getenv(kNames[i]);
    had[i] = value != nullptr;
    if (had[i]) saved[i] = value;
    unsetenv(kNames[i]);
  }
  TestRegistryUseStore(nullptr);
  CapturedStderr captured;
  HKEY key = nullptr;
  LONG status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Wrenfield test: no such key"), 0, KEY_READ, &key);
  for (int i = 0; i < 3; ++i) {
    if (had[i]) setenv(kNames[i], saved[i].c_str(), 1);
  }
  TestRegistryUseStore(storePath.c_str());
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND) << captured.Text();
}

// A store the user may not write is not replaced by the user's own copy
// (the folder is writable, so a rename would do it).
std::string SetOnReadOnlyStore(const std::string& place) {
  TestRegistryUseStore((place + "/registry.reg").c_str());
  CapturedStderr captured;
  LONG set = SetByte(WSTR("v"), 1);
  LONG fold = TestRegistryFold();
  std::string message = captured.Text();
  TestRegistryUseStore(nullptr);
  bool named = message.find(place + "/registry.reg: ") != std::string::npos;
  return "set " + std::to_string(set) + ", fold " + std::to_string(fold) + ", lines " +
         std::to_string(Lines(message)) + (named ? ", names the store" : "");
}

TEST_F(RegistryOutside, AStoreWithoutWritePermissionIsNotReplaced) {
  ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
  std::string place = folder + "/place";
  ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
  std::string store = place + "/registry.reg";
  const std::string bytes = LargeStore();
  WriteFile(store, bytes);
  ASSERT_EQ(chmod(store.c_str(), 0444), 0);
  ino_t inode = StatOf(store).st_ino;
  std::string result = AsNobody(place, SetOnReadOnlyStore);
  if (result == "skip") GTEST_SKIP() << "running as root, and the user nobody can't be had";
  EXPECT_EQ(result, "set 5, fold 5, lines 1, names the store");
  EXPECT_EQ(StatOf(store).st_ino, inode) << "the store was replaced";
  EXPECT_EQ(ReadFile(store), bytes);
  EXPECT_FALSE(Exists(store + ".log")) << "a change was logged that can never be folded";
}

// A lock holder that is stopped keeps others waiting a bounded time only:
// then the call fails, and the line names the lock and the holder.
TEST_F(RegistryOutside, AStoppedLockHolderEndsTheWaitWithItsProcessId) {
  WriteFile(storePath, LargeStore());
  pid_t holder = ForkStoppedLockHolder(storePath + ".lock");
  ASSERT_GT(holder, 0);
  setenv("WRENFIELD_REGISTRY_LOCK_WAIT", "0.3", 1);
  Reload();
  alarm(20);  // waiting forever fails the run
  CapturedStderr captured;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  LONG write = SetByte(WSTR("v"), 1);
  clock_gettime(CLOCK_MONOTONIC, &end);
  alarm(0);
  unsetenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(write, ERROR_TIMEOUT);
  double seconds = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
  EXPECT_GE(seconds, 0.3);
  std::string message = captured.Text();
  EXPECT_EQ(Lines(message), 1) << message;
  EXPECT_NE(message.find(storePath + ".lock: "), std::string::npos) << message;
  EXPECT_NE(message.find("process " + std::to_string(holder)), std::string::npos) << message;
  Reload();
  EXPECT_EQ(SetByte(WSTR("v"), 1), ERROR_SUCCESS) << "the lock is free again";
}

}  // namespace

namespace {

double SecondsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) + (now.tv_nsec - start.tv_nsec) / 1e9;
}

// Holders that hand the lock on to each other: the bound runs from the
// first attempt, not from the last change of holder.
TEST_F(RegistryOutside, TheLockWaitIsBoundedFromTheFirstAttemptWhoeverHolds) {
  WriteFile(storePath, LargeStore());
  std::string lock = storePath + ".lock";
  int made = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(made, 0);
  close(made);
  // Six holders of the shared lock, one starting every 0.3 s and each
  // keeping it 0.8 s: each holds it for less than the 1 s bound, together
  // for 2.3 s without a gap.
  constexpr int kHolders = 6;
  std::vector<pid_t> holders;
  for (int i = 0; i < kHolders; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(30);
      usleep(static_cast<useconds_t>(i) * 300000);
      int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_SH) != 0) _exit(1);
      usleep(800000);
      _exit(0);
    }
    holders.push_back(child);
  }
  usleep(100000);  // the first holder has the lock
  setenv("WRENFIELD_REGISTRY_LOCK_WAIT", "1", 1);
  Reload();
  CapturedStderr captured;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  LONG status = SetByte(WSTR("v"), 1);
  double waited = SecondsSince(start);
  unsetenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  for (pid_t child : holders) waitpid(child, nullptr, 0);
  EXPECT_EQ(status, ERROR_TIMEOUT);
  EXPECT_GE(waited, 1.0);
  EXPECT_LT(waited, 1.8) << "the wait started again at a new holder";
  std::string message = captured.Text();
  EXPECT_EQ(Lines(message), 1) << message;
  EXPECT_NE(message.find(lock + ": held by process "), std::string::npos) << message;
  Reload();
  EXPECT_EQ(SetByte(WSTR("v"), 1), ERROR_SUCCESS) << "the lock is free again";
}

// Readers whose holds overlap never leave the lock free: a writer gets it
// all the same, within the bound, because new readers wait behind it.
TEST_F(RegistryOutside, AWriterIsNotStarvedByAStreamOfReaders) {
  WriteFile(storePath, LargeStore());
  ASSERT_EQ(SetByte(WSTR("seed"), 1), ERROR_SUCCESS);  // the lock file exists
  RegCloseKey(HKEY_LOCAL_MACHINE);
  constexpr int kReaders = 12;
  std::vector<pid_t> readers;
  for (int i = 0; i < kReaders; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(60);
      // Each call loads the store afresh under the shared lock.
      for (;;) {
        TestRegistryUseStore(storePath.c_str());
        DWORD size = 0;
        (void)RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("seed"), nullptr, nullptr, nullptr, &size);
      }
    }
    readers.push_back(child);
  }
  usleep(300000);  // the readers are at it
  setenv("WRENFIELD_REGISTRY_LOCK_WAIT", "2", 1);
  Reload();
  CapturedStderr captured;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  LONG first = SetByte(WSTR("v"), 1);
  LONG second = RegCloseKey(HKEY_LOCAL_MACHINE);  // a flush point: the lock again
  double waited = SecondsSince(start);
  unsetenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  for (pid_t child : readers) kill(child, SIGKILL);
  for (pid_t child : readers) waitpid(child, nullptr, 0);
  EXPECT_EQ(first, ERROR_SUCCESS) << captured.Text();
  EXPECT_EQ(second, ERROR_SUCCESS) << captured.Text();
  EXPECT_LT(waited, 4.0) << "the writer waited past both bounds";
  Reload();
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), nullptr, nullptr, nullptr, &size),
            ERROR_SUCCESS);
}

}  // namespace
