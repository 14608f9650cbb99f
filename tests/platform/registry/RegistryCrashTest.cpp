// Crash consistency of the stand-in's store: writers killed at each step of
// a fold, of a log append and of a flush point, writers killed at random,
// simulated power cuts (with the negative control that proves the harness
// can see a torn store), and the real program killed mid-run. After every
// crash the store reads back as exactly the old or exactly the new
// contents, compared as canonical dumps. A kill loses no change whose call
// returned; a power cut loses none that a flush point acknowledged.

#include "PowerLoss.h"
#include "RegistryTestSupport.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string Header() {
  return "Windows Registry Editor Version 5.00\n\n";
}

std::string HexList(size_t count, int seed) {
  std::string hex;
  char byte[4];
  for (size_t i = 0; i < count; ++i) {
    snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>((i * 7 + seed) & 0xFF));
    hex += (i == 0 ? "" : ",") + std::string(byte);
  }
  return hex;
}

// A store large enough that one small change stays in the log until a
// flush point, which folds it (the store and log are within the log's
// 64 KiB floor); or, `large`, past the floor: a flush point flushes the log.
std::string OldStore(bool large) {
  return RegFile(Header() +
                 "[HKEY_LOCAL_MACHINE\\W]\n\"old\"=hex:" + HexList(large ? 12000 : 2000, 1) +
                 "\n\n[HKEY_LOCAL_MACHINE\\W\\Sub]\n\"s\"=dword:00000007\n\n");
}

// The status of a call that needs the store (ERROR_FILE_NOT_FOUND when the
// store loads).
LONG StoreStatus() {
  DWORD size = 0;
  return RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("no such value"), nullptr, nullptr, nullptr,
                          &size);
}

// The canonical dump of HKLM as the files now say, or why it can't be had.
std::string DumpNow(const std::string& storePath) {
  TestRegistryUseStore(storePath.c_str());
  LONG status = StoreStatus();
  if (status != ERROR_FILE_NOT_FOUND) return "(store unreadable: " + std::to_string(status) + ")";
  return Dump(HKEY_LOCAL_MACHINE, WSTR(""));
}

// The dump of a store file by itself, without its log.
std::string DumpOfFileAlone(const std::string& store, const std::string& scratch) {
  RemoveAll(scratch);
  (void)mkdir(scratch.c_str(), 0700);
  if (Exists(store)) WriteFile(scratch + "/alone.reg", ReadFile(store));
  std::string dump = DumpNow(scratch + "/alone.reg");
  TestRegistryUseStore(nullptr);
  RemoveAll(scratch);
  return dump;
}

// The names of temporary files of the store `name` in `folder`.
std::vector<std::string> Temporaries(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  std::string listing = ListFolder(folder);
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find(' ', start);
    if (end == std::string::npos) end = listing.size();
    std::string entry = listing.substr(start, end - start);
    if (entry.rfind("." + name + ".", 0) == 0) found.push_back(entry);
    start = end + 1;
  }
  return found;
}

// True when an exclusive flock on the lock file is granted at once.
bool LockFreeAtOnce(const std::string& lockPath) {
  int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // no lock file: nobody can hold it
  bool granted = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return granted;
}

int WaitFor(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// ---------------------------------------------------------------------------
// Deterministic kill points, through a replacement of the file layer in
// a child process that SIGKILLs itself at the chosen step.

enum class KillAt {
  AfterTemporary,     // the temporary file was made; nothing written
  HalfwayWriting,     // half of the new store is in the temporary file
  BeforeFsync,        // written, not flushed
  BeforeRename,       // flushed, not renamed
  BeforeFolderFsync,  // renamed, the folder not flushed
  BeforeUnlock,       // everything done but releasing the lock
  LogMidRecord,       // half of a change record appended to the log
  LogBeforeUnlock,    // the record appended, the lock still held
  LogBeforeFsync,     // at the flush point, before the log's fsync
};

struct Killer {
  KillAt at;
  int temporaryFd = -1;
  int logFd = -1;
  int lockFd = -1;
  bool renamed = false;
  bool logWritten = false;
};

Killer g_killer;

[[noreturn]] void Die() {
  kill(getpid(), SIGKILL);
  _exit(99);  // not reached
}

bool EndsWith(const char* text, const char* suffix) {
  size_t a = strlen(text), b = strlen(suffix);
  return a >= b && strcmp(text + a - b, suffix) == 0;
}

int KillOpen(const char* path, int flags, mode_t mode) {
  int fd = RegistryDefaultFileOps().open(path, flags, mode);
  if (fd >= 0 && EndsWith(path, ".log") && (flags & (O_WRONLY | O_RDWR)) != 0) g_killer.logFd = fd;
  if (fd >= 0 && EndsWith(path, ".lock")) g_killer.lockFd = fd;
  return fd;
}
ssize_t KillWrite(int fd, const void* buffer, size_t size) {
  if (fd == g_killer.temporaryFd && g_killer.at == KillAt::AfterTemporary) Die();
  bool half = (fd == g_killer.temporaryFd && g_killer.at == KillAt::HalfwayWriting) ||
              (fd == g_killer.logFd && g_killer.at == KillAt::LogMidRecord);
  if (half) {
    (void)RegistryDefaultFileOps().write(fd, buffer, size / 2);
    Die();
  }
  ssize_t wrote = RegistryDefaultFileOps().write(fd, buffer, size);
  if (fd == g_killer.logFd && wrote == static_cast<ssize_t>(size)) g_killer.logWritten = true;
  return wrote;
}
int KillFsync(int fd) {
  if (fd == g_killer.temporaryFd && g_killer.at == KillAt::BeforeFsync) Die();
  if (fd == g_killer.logFd && g_killer.at == KillAt::LogBeforeFsync) Die();
  return RegistryDefaultFileOps().fsync(fd);
}
// The lock is let go by unlocking its descriptor, or by closing it.
void KillBeforeUnlock() {
  if (g_killer.at == KillAt::BeforeUnlock && g_killer.renamed) Die();
  if (g_killer.at == KillAt::LogBeforeUnlock && g_killer.logWritten) Die();
}
int KillUnlock(int fd) {
  if (fd == g_killer.lockFd) KillBeforeUnlock();
  return RegistryDefaultFileOps().unlock(fd);
}
int KillClose(int fd) {
  if (fd == g_killer.lockFd) KillBeforeUnlock();
  if (fd == g_killer.logFd) g_killer.logFd = -1;
  if (fd == g_killer.temporaryFd) g_killer.temporaryFd = -1;
  return RegistryDefaultFileOps().close(fd);
}
int KillRename(const char* from, const char* to) {
  if (g_killer.at == KillAt::BeforeRename) Die();
  int result = RegistryDefaultFileOps().rename(from, to);
  g_killer.renamed = result == 0;
  return result;
}
int KillMakeTemporary(char* pathTemplate) {
  int fd = RegistryDefaultFileOps().makeTemporary(pathTemplate);
  g_killer.temporaryFd = fd;
  return fd;
}
int KillFsyncDirectory(const char* folder) {
  if (g_killer.renamed && g_killer.at == KillAt::BeforeFolderFsync) Die();
  return RegistryDefaultFileOps().fsyncDirectory(folder);
}

RegistryFileOps KillerOps() {
  RegistryFileOps ops = RegistryDefaultFileOps();
  ops.open = KillOpen;
  ops.write = KillWrite;
  ops.fsync = KillFsync;
  ops.close = KillClose;
  ops.unlock = KillUnlock;
  ops.rename = KillRename;
  ops.makeTemporary = KillMakeTemporary;
  ops.fsyncDirectory = KillFsyncDirectory;
  return ops;
}

// The change every writer killed at a chosen point makes: one value, its
// flush point (a fold, or the log's flush beside a large store), then a
// fold.
void MakeTheChange() {
  const BYTE data[3] = {1, 2, 3};
  (void)RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), 0, REG_BINARY, data, 3);
  (void)RegFlushKey(HKEY_LOCAL_MACHINE);
  (void)TestRegistryFold();
}

enum class Start { StoreExists, LargeStore, NothingYet };

const char* StartName(Start start) {
  return start == Start::StoreExists  ? "store exists"
         : start == Start::LargeStore ? "large store"
                                      : "nothing yet";
}

// The start: with a small store, one complete change record already in its
// log, so a killed append tears the second record; a large store has no log,
// so its flush point flushes a log this process made.
void SeedStore(const std::string& path, const std::string& file, Start start) {
  if (start == Start::NothingYet) return;
  WriteFile(file, OldStore(start == Start::LargeStore));
  if (start == Start::LargeStore) return;
  TestRegistryUseStore(path.c_str());
  const BYTE pre[2] = {5, 6};
  ASSERT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("pre"), 0, REG_BINARY, pre, 2), ERROR_SUCCESS);
  TestRegistryUseStore(nullptr);  // leaves the log as it is
}
enum class Outcome { Old, New };

struct KillCase {
  const char* name;
  KillAt at;
  Outcome file;      // the store file alone
  Outcome combined;  // the store with its log
  bool temporaryLeft;
  bool largeOnly;  // a flush of the log, which only a large store's flush point makes
};

class RegistryCrash : public StoreTest {
 protected:
  // Where the store lives for a start state, made ready; `linked` puts a
  // symlink at the store path and the file in another folder.
  void Prepare(Start start, bool linked) {
    RemoveAll(folder + "/state");
    RemoveAll(folder + "/real");
    storeFolder = folder + "/state";
    storePath = storeFolder + "/registry.reg";
    targetFolder = storeFolder;
    targetName = "registry.reg";
    if (linked) {
      ASSERT_EQ(mkdir(storeFolder.c_str(), 0700), 0);
      targetFolder = folder + "/real";
      targetName = "target.reg";
      ASSERT_EQ(mkdir(targetFolder.c_str(), 0700), 0);
      ASSERT_EQ(symlink((targetFolder + "/" + targetName).c_str(), storePath.c_str()), 0);
    } else if (start != Start::NothingYet) {
      ASSERT_EQ(mkdir(storeFolder.c_str(), 0700), 0);
    }
    SeedStore(storePath, Target(), start);
  }
  std::string Target() const { return targetFolder + "/" + targetName; }

  // The dumps before and after the change, made in a scratch copy.
  void ExpectedDumps(Start start) {
    std::string scratch = folder + "/expected";
    RemoveAll(scratch);
    ASSERT_EQ(mkdir(scratch.c_str(), 0700), 0);
    SeedStore(scratch + "/e.reg", scratch + "/e.reg", start);
    oldDump = DumpNow(scratch + "/e.reg");
    MakeTheChange();
    newDump = DumpNow(scratch + "/e.reg");
    TestRegistryUseStore(nullptr);
    RemoveAll(scratch);
    ASSERT_NE(oldDump, newDump);
  }

  std::string storeFolder;
  std::string targetFolder;
  std::string targetName;
  std::string oldDump;
  std::string newDump;
};

const KillCase kKillCases[] = {
    {"after the temporary file is made", KillAt::AfterTemporary, Outcome::Old, Outcome::New, true,
     false},
    {"halfway through writing it", KillAt::HalfwayWriting, Outcome::Old, Outcome::New, true, false},
    {"after writing, before its fsync", KillAt::BeforeFsync, Outcome::Old, Outcome::New, true,
     false},
    {"after its fsync, before the rename", KillAt::BeforeRename, Outcome::Old, Outcome::New, true,
     false},
    {"after the rename, before the folder's fsync", KillAt::BeforeFolderFsync, Outcome::New,
     Outcome::New, false, false},
    {"after the folder's fsync, before unlocking", KillAt::BeforeUnlock, Outcome::New, Outcome::New,
     false, false},
    // A torn record is skipped by readers and cut off by the next writer.
    {"log: halfway through a record", KillAt::LogMidRecord, Outcome::Old, Outcome::Old, false,
     false},
    // SIGKILL keeps what reached the page cache, flushed or not.
    {"log: after the record, before unlocking", KillAt::LogBeforeUnlock, Outcome::Old, Outcome::New,
     false, false},
    {"log: at the flush point, before its fsync", KillAt::LogBeforeFsync, Outcome::Old,
     Outcome::New, false, true},
};

TEST_F(RegistryCrash, AWriterKilledAtEachStepLeavesTheOldOrTheNewStore) {
  for (bool linked : {false, true}) {
    for (Start start : {Start::StoreExists, Start::LargeStore, Start::NothingYet}) {
      // A link to a file that is not there yet is refused (dangling).
      if (linked && start == Start::NothingYet) continue;
      for (const KillCase& c : kKillCases) {
        if (c.largeOnly && start != Start::LargeStore) continue;
        std::string row =
            std::string(linked ? "through a symlink, " : "") + StartName(start) + ", " + c.name;
        SCOPED_TRACE(row);
        Prepare(start, linked);
        ExpectedDumps(start);
        std::string oldBytes =
            start == Start::NothingYet ? "" : OldStore(start == Start::LargeStore);
        // A large store's flush point flushes the log, as a process's later
        // ones do: the writer (forked from here) has had its first, which
        // rewrote the store.
        bool spent = start == Start::LargeStore;
        if (spent) {
          TestRegistryUseStore(storePath.c_str());
          SpendFirstFlushPoint();
          oldBytes = ReadFile(Target());
        }
        // With nothing yet too, the change stays in the log until the flush
        // point folds it: a small log beside a small store is not folded at once.
        Outcome file = c.file;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          alarm(20);
          if (!spent) TestRegistryUseStore(storePath.c_str());
          g_killer = Killer{c.at};
          static RegistryFileOps ops = KillerOps();
          TestRegistrySetFileOps(&ops);
          MakeTheChange();
          _exit(3);  // the kill point was never reached
        }
        int status = WaitFor(child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        // The lock died with the writer.
        EXPECT_TRUE(LockFreeAtOnce(Target() + ".lock"));
        if (linked) {
          struct stat link;
          ASSERT_EQ(lstat(storePath.c_str(), &link), 0);
          EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link was replaced";
          EXPECT_EQ(ListFolder(storeFolder), "registry.reg");
        }
        std::vector<std::string> left = Temporaries(targetFolder, targetName);
        EXPECT_EQ(left.size(), c.temporaryLeft ? 1u : 0u) << ListFolder(targetFolder);
        // The store file alone: the old bytes (or no file), or the new dump.
        if (file == Outcome::Old) {
          EXPECT_EQ(Exists(Target()), start != Start::NothingYet);
          EXPECT_EQ(ReadFile(Target()), oldBytes);
        } else {
          EXPECT_EQ(DumpOfFileAlone(Target(), folder + "/alone"), newDump);
        }
        // With the log, and whatever temporary file is left, never taken
        // for the store.
        EXPECT_EQ(DumpNow(storePath), c.combined == Outcome::Old ? oldDump : newDump);
        // The next writer succeeds, cuts off a torn record, and its save
        // removes the leftover temporary file.
        const BYTE next[1] = {9};
        ASSERT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("next"), 0, REG_BINARY, next, 1),
                  ERROR_SUCCESS);
        std::string withNext = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
        EXPECT_EQ(DumpNow(storePath), withNext) << "the record after a torn one";
        EXPECT_NE(withNext.find("\"next\" 3:09"), std::string::npos);
        ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
        EXPECT_TRUE(Temporaries(targetFolder, targetName).empty()) << ListFolder(targetFolder);
        EXPECT_EQ(ListFolder(targetFolder), targetName + " " + targetName + ".lock");
        EXPECT_EQ(DumpOfFileAlone(Target(), folder + "/alone"), withNext);
        TestRegistryUseStore(nullptr);
      }
    }
  }
  storePath = folder + "/registry.reg";
  Reload();
}

// ---------------------------------------------------------------------------
// Writers killed at random while they save. The child sets "gen" = i in
// key k(i mod 20), acknowledges i over a pipe, then folds; so the parent can
// compute the dump for any generation.

constexpr int kKeys = 20;
constexpr int kValuesPerKey = 5;

std::string ValueHex(int key, int value) {
  return HexList(160, key * kValuesPerKey + value);
}

std::string RandomTrialStore() {
  std::string text = Header() + "[HKEY_LOCAL_MACHINE\\Crash]\n\n";
  char line[64];
  for (int k = 0; k < kKeys; ++k) {
    snprintf(line, sizeof line, "[HKEY_LOCAL_MACHINE\\Crash\\k%02d]\n", k);
    text += line;
    for (int v = 0; v < kValuesPerKey; ++v) {
      snprintf(line, sizeof line, "\"v%02d\"=hex:", v);
      text += line + ValueHex(k, v) + "\n";
    }
    text += "\n";
  }
  return RegFile(text);
}

// The dump of HKLM\Crash after generation `g` (0: none yet).
std::string GenerationDump(long g) {
  std::string dump = "[]\n";
  char line[64];
  for (int k = 0; k < kKeys; ++k) {
    snprintf(line, sizeof line, "[\\k%02d]\n", k);
    dump += line;
    // The last generation that wrote this key: the largest j <= g, j = k mod 20.
    long last = g - ((g - k) % kKeys + kKeys) % kKeys;
    if (last >= 1) {
      unsigned n = static_cast<unsigned>(last);
      snprintf(line, sizeof line, "  \"gen\" 4:%02x%02x%02x%02x\n", n & 0xFF, (n >> 8) & 0xFF,
               (n >> 16) & 0xFF, n >> 24);
      dump += line;
    }
    for (int v = 0; v < kValuesPerKey; ++v) {
      std::string hex = ValueHex(k, v);
      std::string bytes;
      for (char c : hex) {
        if (c != ',') bytes += c;
      }
      snprintf(line, sizeof line, "  \"v%02d\" 3:", v);
      dump += line + bytes + "\n";
    }
  }
  return dump;
}

// One generation as the child makes it; false when a call fails.
bool SaveGeneration(HKEY* keys, long i) {
  DWORD gen = static_cast<DWORD>(i);
  return RegSetValueExW(keys[i % kKeys], WSTR("gen"), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&gen), sizeof gen) == ERROR_SUCCESS;
}

bool OpenKeys(HKEY* keys) {
  for (int k = 0; k < kKeys; ++k) {
    char name[16];
    snprintf(name, sizeof name, "Crash\\k%02d", k);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(name).c_str(), 0, KEY_ALL_ACCESS, &keys[k]) !=
        ERROR_SUCCESS) {
      return false;
    }
  }
  return true;
}

long Trials() {
  const char* wanted = getenv("WRENFIELD_CRASH_TRIALS");
  long trials = wanted != nullptr ? atol(wanted) : 0;
  return trials > 0 ? trials : 200;
}

TEST_F(RegistryCrash, WritersKilledAtRandomLoseNoAcknowledgedChange) {
  const std::string base = RandomTrialStore();
  const std::string lock = storePath + ".lock";
  // How long one generation takes here, to spread the kills over a few.
  WriteFile(storePath, base);
  Reload();
  ASSERT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("Crash")), GenerationDump(0)) << "the oracle is wrong";
  HKEY keys[kKeys];
  ASSERT_TRUE(OpenKeys(keys));
  timespec begin, end;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  constexpr int kCalibration = 5;
  for (long i = 1; i <= kCalibration; ++i) {
    ASSERT_TRUE(SaveGeneration(keys, i));
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  for (HKEY key : keys) RegCloseKey(key);
  Reload();
  ASSERT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("Crash")), GenerationDump(kCalibration));
  double generationUs =
      ((end.tv_sec - begin.tv_sec) * 1e9 + (end.tv_nsec - begin.tv_nsec)) / 1e3 / kCalibration;

  std::mt19937_64 random(20240611);
  long trials = Trials();
  long endedOld = 0, endedNew = 0, temporariesLeft = 0, insideSave = 0, maxGap = 0;
  for (long trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TestRegistryUseStore(nullptr);
    (void)unlink((storePath + ".log").c_str());
    WriteFile(storePath, base);
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(30);
      close(acks[0]);
      TestRegistryUseStore(storePath.c_str());
      HKEY childKeys[kKeys];
      if (!OpenKeys(childKeys)) _exit(2);
      long ready = 0;
      if (write(acks[1], &ready, sizeof ready) != sizeof ready) _exit(2);
      for (long i = 1;; ++i) {
        if (!SaveGeneration(childKeys, i)) _exit(2);
        if (write(acks[1], &i, sizeof i) != sizeof i) _exit(2);
        if (TestRegistryFold() != ERROR_SUCCESS) _exit(2);
      }
    }
    close(acks[1]);
    long ack = -1;
    ASSERT_EQ(read(acks[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack));
    std::uniform_real_distribution<double> delay(0.0, 3.0 * generationUs);
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    int status = WaitFor(child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own: " << status;
    long acked = 0;
    while (read(acks[0], &ack, sizeof ack) == static_cast<ssize_t>(sizeof ack)) acked = ack;
    close(acks[0]);

    size_t left = Temporaries(folder, "registry.reg").size();
    EXPECT_LE(left, 1u);
    temporariesLeft += static_cast<long>(left);
    EXPECT_TRUE(LockFreeAtOnce(lock));
    Reload();
    ASSERT_EQ(StoreStatus(), ERROR_FILE_NOT_FOUND) << "the store does not load";
    // The generation found: the largest "gen" of all keys.
    std::string dump = Dump(HKEY_LOCAL_MACHINE, WSTR("Crash"));
    long g = 0;
    for (size_t at = dump.find("\"gen\" 4:"); at != std::string::npos;
         at = dump.find("\"gen\" 4:", at + 1)) {
      unsigned b[4] = {};
      ASSERT_EQ(sscanf(dump.c_str() + at + 8, "%2x%2x%2x%2x", &b[0], &b[1], &b[2], &b[3]), 4);
      g = std::max(g, static_cast<long>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24));
    }
    ASSERT_TRUE(g == acked || g == acked + 1) << "acked " << acked << ", found " << g;
    maxGap = std::max(maxGap, g - acked);
    EXPECT_EQ(dump, GenerationDump(g));
    (g == acked ? endedOld : endedNew) += 1;
    if (left > 0 || g == acked + 1) ++insideSave;
    // A new writer at once; its save removes what the killed one left.
    const BYTE mark[1] = {1};
    ASSERT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("after"), 0, REG_BINARY, mark, 1),
              ERROR_SUCCESS);
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    EXPECT_TRUE(Temporaries(folder, "registry.reg").empty());
  }
  printf(
      "random kills: %ld trials, ended old %ld, new %ld, temporary files left %ld, "
      "largest gap %ld, inside a save %ld (%.0f%%), a generation %.0f us\n",
      trials, endedOld, endedNew, temporariesLeft, maxGap, insideSave, 100.0 * insideSave / trials,
      generationUs);
  RecordProperty("trials", static_cast<int>(trials));
  RecordProperty("inside_save", static_cast<int>(insideSave));
  EXPECT_LE(maxGap, 1);
  EXPECT_GE(insideSave * 10, trials * 3) << "the kills missed the saves";
}

// ---------------------------------------------------------------------------
// Simulated power cuts at every changing file operation of one change
// and its flush point, 25 seeded outcomes each. What the flush point
// acknowledged survives; a change not yet acknowledged may be lost, whole,
// but never tears the store or what was there before.

struct PowerTally {
  long cases = 0;
  long old = 0;
  long fresh = 0;
  long bad = 0;  // torn, vanished or an acknowledged change lost
  std::string firstBad;
};

// The flush point that acknowledges the change.
enum class FlushPoint { Close, FlushKey };

const char* FlushPointName(FlushPoint point) {
  return point == FlushPoint::Close ? "RegCloseKey" : "RegFlushKey";
}

class RegistryPowerLoss : public StoreTest {
 protected:
  // The change through a key handle ("W", created beside no store), then
  // the flush point; true when that acknowledged it. With RegFlushKey the
  // handle is left to TestRegistryUseStore, which closes nothing.
  static bool ChangeAndFlush(FlushPoint point, std::string* middle) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("W"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return false;
    }
    if (middle != nullptr) *middle = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
    const BYTE data[3] = {1, 2, 3};
    bool set = RegSetValueExW(key, WSTR("v"), 0, REG_BINARY, data, 3) == ERROR_SUCCESS;
    bool flushed =
        (point == FlushPoint::Close ? RegCloseKey(key) : RegFlushKey(key)) == ERROR_SUCCESS;
    return set && flushed;
  }

  // One start state: the change and its flush point, cut at each operation.
  // With `spent` the writer has had its first flush point before.
  PowerTally Sweep(Start start, FlushPoint flushPoint, FlushLie lie, FileModel model, bool spent) {
    PowerTally tally;
    std::string root = folder + "/root";
    std::string path = root + "/store/registry.reg";
    Reset(root, start);
    std::string oldDump = DumpNow(path);
    // The key created, the value not yet set: what a cut between the two
    // changes may leave (beside no store the key is a change of its own).
    std::string middleDump;
    (void)ChangeAndFlush(flushPoint, &middleDump);
    std::string newDump = DumpNow(path);
    CapturedStderr quiet;  // torn stores, in the negative control, say so there
    constexpr uint64_t kSeeds = 25;
    // Cut at each operation, and last after all of them (a point never
    // reached): then the flush point has acknowledged the change.
    for (uint64_t point = 1;; ++point) {
      bool reached = false;
      for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
        Reset(root, start);
        TestRegistryUseStore(path.c_str());
        if (spent) SpendFirstFlushPoint();
        PowerLossStart(root, point, lie);
        bool acked = ChangeAndFlush(flushPoint, nullptr);
        reached = PowerLossCrashed();
        PowerLossApply(seed, model);
        ++tally.cases;
        std::string dump = DumpNow(path);
        if (dump == newDump) {
          ++tally.fresh;
        } else if ((dump == oldDump || dump == middleDump) && !acked) {
          ++tally.old;
        } else {
          ++tally.bad;
          if (tally.firstBad.empty()) {
            tally.firstBad = "point " + std::to_string(point) + " seed " + std::to_string(seed) +
                             (acked ? " (acknowledged)" : "") + ": " + dump.substr(0, 200);
          }
        }
      }
      if (!reached) break;
    }
    TestRegistryUseStore(nullptr);
    return tally;
  }

  void Reset(const std::string& root, Start start) {
    TestRegistryUseStore(nullptr);
    RemoveAll(root);
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    if (start != Start::NothingYet) {
      ASSERT_EQ(mkdir((root + "/store").c_str(), 0700), 0);
      SeedStore(root + "/store/registry.reg", root + "/store/registry.reg", start);
    }
  }
};

// A large store both ways: its log flushed, at a flush point after the
// writer's first, and rewritten, at its first.
struct Variant {
  Start start;
  bool firstFlushSpent;
  const char* name;
};
const Variant kVariants[] = {{Start::StoreExists, false, "StoreExists"},
                             {Start::LargeStore, true, "LargeStore"},
                             {Start::LargeStore, false, "LargeStoreFirstFlushPoint"},
                             {Start::NothingYet, false, "NothingYet"}};

// One case per start, flush point and file model, so the sweeps run side
// by side.
class RegistryPowerLossCut
    : public RegistryPowerLoss,
      public ::testing::WithParamInterface<std::tuple<int, FlushPoint, FileModel>> {};

TEST_P(RegistryPowerLossCut, EveryCutLeavesTheOldOrTheNewStore) {
  const Variant& variant = kVariants[std::get<0>(GetParam())];
  FlushPoint flushPoint = std::get<1>(GetParam());
  FileModel model = std::get<2>(GetParam());
  Start start = variant.start;
  std::string row =
      std::string(StartName(start)) + ", " + FlushPointName(flushPoint) +
      (start == Start::LargeStore && !variant.firstFlushSpent ? ", first flush point" : "") + ", " +
      FileModelName(model);
  PowerTally tally = Sweep(start, flushPoint, FlushLie::None, model, variant.firstFlushSpent);
  printf("power cuts (%s): %ld cases, old %ld, new %ld, bad %ld\n", row.c_str(), tally.cases,
         tally.old, tally.fresh, tally.bad);
  RecordProperty("states", static_cast<int>(tally.cases));
  EXPECT_EQ(tally.bad, 0) << tally.firstBad;
  EXPECT_GT(tally.old, 0) << "no cut came before the change was durable";
  EXPECT_GT(tally.fresh, 0);
  // At least the change's write, a file's flush and the folder's were
  // cut, and the end.
  EXPECT_GE(tally.cases, 4 * 25);
  storePath = folder + "/registry.reg";
  Reload();
}

std::string CutName(const ::testing::TestParamInfo<std::tuple<int, FlushPoint, FileModel>>& info) {
  return std::string(kVariants[std::get<0>(info.param)].name) + "_" +
         FlushPointName(std::get<1>(info.param)) + "_" +
         (std::get<2>(info.param) == FileModel::InOrder ? "InOrder" : "AnySubset");
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, RegistryPowerLossCut,
    ::testing::Combine(::testing::Range(0,
                                        static_cast<int>(sizeof kVariants / sizeof kVariants[0])),
                       ::testing::Values(FlushPoint::Close, FlushPoint::FlushKey),
                       ::testing::Values(FileModel::InOrder, FileModel::AnySubset)),
    CutName);

// The negative control: with a flush that lies, the same harness must see
// a torn or vanished store, or an acknowledged change lost.
TEST_F(RegistryPowerLoss, AFlushThatLiesIsCaught) {
  struct Row {
    const char* name;
    FlushLie lie;
  };
  const Row rows[] = {{"file fsync skipped", FlushLie::FileFsync},
                      {"folder fsync skipped", FlushLie::FolderFsync}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    long bad = 0;
    for (Start start : {Start::StoreExists, Start::LargeStore, Start::NothingYet}) {
      // A large store's log is flushed: its writer's first flush point was before.
      PowerTally tally =
          Sweep(start, FlushPoint::Close, row.lie, FileModel::InOrder, start == Start::LargeStore);
      printf("negative control (%s, %s): %ld cases, bad %ld; first: %s\n", row.name,
             StartName(start), tally.cases, tally.bad, tally.firstBad.c_str());
      bad += tally.bad;
    }
    EXPECT_GT(bad, 0) << "the harness can't see a missing flush";
  }
  storePath = folder + "/registry.reg";
  Reload();
}

// ---------------------------------------------------------------------------
// The program itself killed at random moments. Each of its three values
// is its old or its new bytes; nothing else in the store changes.

std::string ProgramStore() {
  std::string text = Header() + "[HKEY_LOCAL_MACHINE\\Bulk]\n";
  for (int i = 0; i < 400; ++i) {
    char line[64];
    snprintf(line, sizeof line, "\"b%03d\"=hex:", i);
    text += line + HexList(40, i) + "\n";
  }
  text +=
      "\n[HKEY_LOCAL_MACHINE\\Wrenfield]\n"
      "@=\"default sentinel\"\n"
      "\"OEM info\"=\"Old Device\"\n"
      "\"Platform type\"=\"OldPlatform\"\n"
      "\"Sentinel\"=dword:12345678\n"
      "\"SysVer\"=\"1.0\"\n\n"
      "[HKEY_LOCAL_MACHINE\\Wrenfield\\Child]\n\"c\"=hex:01\n\n";
  return RegFile(text);
}

pid_t StartProgram(const std::string& store) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (text.rfind("WRENFIELD_", 0) != 0) entries.push_back(text);
  }
  entries.push_back("WRENFIELD_REGISTRY=" + store);
  entries.push_back("WRENFIELD_OEM_INFO=Acme Pocket 3000");
  entries.push_back("WRENFIELD_PLATFORM_TYPE=PocketPC");
  entries.push_back("WRENFIELD_OS_VERSION=4.20");
  std::vector<char*> environment;
  for (std::string& entry : entries) environment.push_back(&entry[0]);
  environment.push_back(nullptr);
  std::string program = WRENFIELD_PROGRAM_PATH;
  char* argv[] = {&program[0], nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environment.data()) != 0) return -1;
  return child;
}

std::vector<std::string> DumpLines(const std::string& dump) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    lines.push_back(dump.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(RegistryCrash, TheProgramKilledMidRunLeavesEachValueOldOrNew) {
  const char* const kWritten[] = {"  \"OEM info\" ", "  \"Platform type\" ", "  \"SysVer\" "};
  auto isWritten = [&](const std::string& line) {
    for (const char* prefix : kWritten) {
      if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  const std::string base = ProgramStore();
  WriteFile(storePath, base);
  std::string oldDump = DumpNow(storePath);
  // A full run: the new values, and how long a run takes here.
  timespec begin, end;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  pid_t full = StartProgram(storePath);
  ASSERT_GT(full, 0);
  int status = WaitFor(full);
  clock_gettime(CLOCK_MONOTONIC, &end);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  double runUs = ((end.tv_sec - begin.tv_sec) * 1e9 + (end.tv_nsec - begin.tv_nsec)) / 1e3;
  std::string newDump = DumpNow(storePath);
  std::vector<std::string> oldLines = DumpLines(oldDump), newLines = DumpLines(newDump);
  std::vector<std::string> oldWritten, newWritten, oldRest, newRest;
  for (const std::string& line : oldLines) (isWritten(line) ? oldWritten : oldRest).push_back(line);
  for (const std::string& line : newLines) (isWritten(line) ? newWritten : newRest).push_back(line);
  ASSERT_EQ(oldWritten.size(), 3u);
  ASSERT_EQ(newWritten.size(), 3u);
  ASSERT_EQ(oldRest, newRest) << "the program changed more than its three values";
  for (size_t i = 0; i < 3; ++i) ASSERT_NE(oldWritten[i], newWritten[i]);

  std::mt19937_64 random(7);
  constexpr int kTrials = 100;
  int allOld = 0, mixed = 0, allNew = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TestRegistryUseStore(nullptr);
    (void)unlink((storePath + ".log").c_str());
    WriteFile(storePath, base);
    pid_t child = StartProgram(storePath);
    ASSERT_GT(child, 0);
    std::uniform_real_distribution<double> delay(0.0, 1.2 * runUs);
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    (void)WaitFor(child);
    std::vector<std::string> lines = DumpLines(DumpNow(storePath));
    std::vector<std::string> written, rest;
    for (const std::string& line : lines) (isWritten(line) ? written : rest).push_back(line);
    ASSERT_EQ(rest, oldRest) << "a sentinel changed";
    ASSERT_EQ(written.size(), 3u);
    int fresh = 0;
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(written[i] == oldWritten[i] || written[i] == newWritten[i]) << written[i];
      fresh += written[i] == newWritten[i] ? 1 : 0;
    }
    (fresh == 0 ? allOld : fresh == 3 ? allNew : mixed) += 1;
    EXPECT_TRUE(LockFreeAtOnce(storePath + ".lock"));
  }
  printf("program killed: %d trials, all old %d, mixed %d, all new %d (a run %.0f us)\n", kTrials,
         allOld, mixed, allNew, runUs);
  TestRegistryUseStore(storePath.c_str());
}

}  // namespace
