// Several processes sharing one store: writers, whole program runs and
// readers that take no lock, all at once; writers killed while others
// write; a writer whose view went stale; and what the lock is taken on.
// Every child arms alarm(60) before it starts, so a hang fails the test.
//
// WRENFIELD_STRESS_SCALE=<writers>x<values> (say 64x500) runs the first
// case at that size instead of 16x50, and the killing case for 10 s instead
// of 6; the figures are printed either way.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/Registry.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

const char* const kStoreName = "registry.reg";

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string StressValue(int process, long i) {
  return ValueEntry("HKLM\\Stress", "p" + std::to_string(process) + "-" + std::to_string(i));
}
std::string StressData(int process, long i) {
  return TextEntry(std::to_string(process) + ":" + std::to_string(i));
}

// The temporary files a save may leave in the store's folder.
size_t TemporaryFiles(const std::string& folder) {
  size_t count = 0;
  for (const std::string& name : ListFolder(folder)) {
    count += name.rfind(std::string(".") + kStoreName + ".", 0) == 0 ? 1 : 0;
  }
  return count;
}

class Concurrency : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty() || reports.Path().empty());
    store = folder.File(kStoreName);
    ASSERT_FALSE(WriteFixtureStore(store).empty());
    ASSERT_EQ(DumpStoreFile(store, &fixture), ERROR_SUCCESS);
    ASSERT_EQ(fixture[ValueEntry("HKLM", "RootSentinel")], TextEntry("x"));
    TestRegistryUseStore(nullptr);
  }
  void TearDown() override { TestRegistryUseStore(nullptr); }

  // A child's environment: the shared store and a heap report of its own.
  std::vector<std::string> Environment(const std::string& reportName) {
    std::vector<std::string> extra = kDeviceEnvironment;
    extra.push_back("WRENFIELD_REGISTRY=" + store);
    extra.push_back("WRENFIELD_HEAP_REPORT=" + reports.File(reportName));
    return ChildEnvironment(extra);
  }

  // The report says the child freed everything and closed every handle.
  void ExpectCleanExit(const std::string& reportName) {
    HeapReport heap = ReadHeapReport(reports.File(reportName));
    EXPECT_TRUE(heap.read) << reportName << ": no heap report";
    EXPECT_EQ(heap.liveBlocks, 0u) << reportName;
    EXPECT_EQ(heap.liveBytes, 0u) << reportName;
    EXPECT_TRUE(heap.hasOpenHandles) << reportName;
    EXPECT_EQ(heap.openHandles, 0u) << reportName;
  }

  TempFolder folder;   // the store's folder: nothing else is written there
  TempFolder reports;  // heap reports and the readers' stop file
  std::string store;
  Dump fixture;
};

struct Scale {
  int writers = 16;
  long values = 50;
  // What bounds each writer, against a hang, not for speed: 150 s at the
  // normal size (alone under qemu the writers take 15 s, beside the rest
  // of the suite's emulated tests on a busy machine over 60 s); a larger
  // run is given time in proportion (writes went at about 500 a second on
  // 15 cores, natively).
  unsigned alarmSeconds() const {
    long writes = static_cast<long>(writers) * values;
    return writes <= 800 ? 150u : static_cast<unsigned>(150 + writes / 20);
  }
};

Scale StressScale() {
  Scale scale;
  const char* setting = getenv("WRENFIELD_STRESS_SCALE");
  if (setting != nullptr && setting[0] != 0) {
    char* end = nullptr;
    scale.writers = static_cast<int>(strtol(setting, &end, 10));
    if (*end == 'x') scale.values = strtol(end + 1, nullptr, 10);
  }
  return scale;
}

// No update is lost and no reader ever sees a torn store.
TEST_F(Concurrency, WritersProgramRunsAndLockFreeReadersAllAtOnce) {
  const Scale scale = StressScale();
  constexpr int kRunners = 4;
  constexpr int kRunsEach = 50;
  constexpr int kReaders = 2;
  const std::string stopFile = reports.File("stop");
  auto start = std::chrono::steady_clock::now();

  // A reader lives until the stop file, through every writer and program
  // run, so its bound is the test's own (the suite's 300 s at the normal
  // size), not one writer's.
  std::vector<Child> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.push_back(StartChild({WRENFIELD_CHILD_PATH, "reader", stopFile},
                                 Environment("reader-" + std::to_string(r)), true, false,
                                 2 * scale.alarmSeconds()));
  }
  std::vector<Child> writers;
  for (int p = 0; p < scale.writers; ++p) {
    writers.push_back(StartChild(
        {WRENFIELD_CHILD_PATH, "writer", std::to_string(p), std::to_string(scale.values)},
        Environment("writer-" + std::to_string(p)), true, false, scale.alarmSeconds()));
  }
  // Each runner starts the program again as soon as the last run ended.
  std::vector<std::vector<ChildOutcome>> runs(kRunners);
  std::vector<std::thread> runners;
  for (int t = 0; t < kRunners; ++t) {
    runners.emplace_back([this, t, &runs] {
      for (int i = 0; i < kRunsEach; ++i) {
        runs[t].push_back(
            RunChild({WRENFIELD_PROGRAM_PATH},
                     Environment("program-" + std::to_string(t) + "-" + std::to_string(i))));
      }
    });
  }

  uint64_t acknowledged = 0;
  for (int p = 0; p < scale.writers; ++p) {
    SCOPED_TRACE(testing::Message() << "writer " << p);
    ChildOutcome outcome = WaitChild(&writers[p]);
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.Describe();
    std::istringstream acks(outcome.output);
    long i, expectedNext = 0;
    while (acks >> i) EXPECT_EQ(i, expectedNext++);
    EXPECT_EQ(expectedNext, scale.values) << "writes acknowledged";
    acknowledged += static_cast<uint64_t>(expectedNext);
    ExpectCleanExit("writer-" + std::to_string(p));
  }
  for (std::thread& runner : runners) runner.join();
  const double writeSeconds = SecondsSince(start);
  WriteWholeFile(stopFile, "stop");
  uint64_t loads = 0, failures = 0;
  for (int r = 0; r < kReaders; ++r) {
    SCOPED_TRACE(testing::Message() << "reader " << r);
    ChildOutcome outcome = WaitChild(&readers[r]);
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.Describe();
    std::istringstream line(outcome.output);
    std::string word1, word2, word3;
    uint64_t readerLoads = 0, readerFailures = 0;
    long last = 0;
    ASSERT_TRUE(line >> word1 >> readerLoads >> word2 >> readerFailures >> word3 >> last)
        << outcome.output;
    EXPECT_EQ(readerFailures, 0u) << "loads that failed; the last with status " << last;
    loads += readerLoads;
    failures += readerFailures;
    ExpectCleanExit("reader-" + std::to_string(r));
  }
  for (int t = 0; t < kRunners; ++t) {
    for (int i = 0; i < kRunsEach; ++i) {
      SCOPED_TRACE(testing::Message() << "program run " << t << "-" << i);
      EXPECT_TRUE(runs[t][i].exited && runs[t][i].code == 0) << runs[t][i].Describe();
      ExpectCleanExit("program-" + std::to_string(t) + "-" + std::to_string(i));
    }
  }

  Dump expected = fixture;
  expected[KeyEntry("HKLM\\Stress")] = "key";
  for (int p = 0; p < scale.writers; ++p) {
    for (long i = 0; i < scale.values; ++i) expected[StressValue(p, i)] = StressData(p, i);
  }
  expected[ValueEntry("HKLM\\Wrenfield", "OEM info")] = PublishedText(kOemInfo);
  expected[ValueEntry("HKLM\\Wrenfield", "Platform type")] = PublishedText(kPlatformType);
  expected[ValueEntry("HKLM\\Wrenfield", "SysVer")] = TextEntry(kSysVer);
  Dump after;
  ASSERT_EQ(DumpStoreFile(store, &after), ERROR_SUCCESS);
  size_t found = 0;
  for (int p = 0; p < scale.writers; ++p) {
    for (long i = 0; i < scale.values; ++i) {
      auto entry = after.find(StressValue(p, i));
      found += entry != after.end() && entry->second == StressData(p, i) ? 1 : 0;
    }
  }
  EXPECT_EQ(found, static_cast<size_t>(scale.writers) * static_cast<size_t>(scale.values));
  EXPECT_TRUE(after == expected) << "the store is not the fixture plus every write";
  EXPECT_GE(loads, 1000u) << "the readers did not load often enough to show anything";
  std::vector<std::string> stray = StrayFiles(folder.Path(), kStoreName);
  EXPECT_TRUE(stray.empty()) << "left in the store's folder: " << stray.front();
  printf(
      "[figures] %d writers x %ld values, %d x %d program runs, %d lock-free readers: %llu "
      "writes acknowledged, %zu values found, %llu loads with %llu parse failures, %.1f s "
      "writing\n",
      scale.writers, scale.values, kRunners, kRunsEach, kReaders,
      static_cast<unsigned long long>(acknowledged), found, static_cast<unsigned long long>(loads),
      static_cast<unsigned long long>(failures), writeSeconds);
}

// ----------------------------------------------------------------------------

std::u16string Wide(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

// A value's type and bytes, as DataEntry writes them.
LONG QueryText(HKEY key, const char16_t* name, std::string* entry) {
  std::vector<uint8_t> data(256);
  DWORD size = static_cast<DWORD>(data.size());
  DWORD type = 0;
  LONG status = RegQueryValueExW(key, reinterpret_cast<const WCHAR*>(name), nullptr, &type,
                                 data.data(), &size);
  if (status == ERROR_SUCCESS) {
    data.resize(size);
    *entry = DataEntry(type, data);
  }
  return status;
}

void OnAlarm(int) {}

// Takes an exclusive flock on `path`, waiting at most `seconds`. Returns the
// descriptor that holds it, or -1.
int LockWithin(const std::string& path, unsigned seconds) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct sigaction action = {};
  action.sa_handler = OnAlarm;  // no SA_RESTART: the alarm interrupts flock
  struct sigaction previous;
  sigaction(SIGALRM, &action, &previous);
  alarm(seconds);
  bool locked = flock(fd, LOCK_EX) == 0;
  alarm(0);
  sigaction(SIGALRM, &previous, nullptr);
  if (!locked) {
    close(fd);
    return -1;
  }
  return fd;
}

// A writer that runs until killed, and what it acknowledged.
struct RunningWriter {
  int id = 0;
  Child child;
  std::string pending;  // output not yet ended by a newline
};

void TakeAcks(RunningWriter* writer, const std::string& bytes,
              std::vector<std::pair<int, long>>* acks) {
  writer->pending += bytes;
  size_t end;
  while ((end = writer->pending.find('\n')) != std::string::npos) {
    acks->push_back({writer->id, std::stol(writer->pending.substr(0, end))});
    writer->pending.erase(0, end + 1);
  }
}

// Reads what the writers wrote, for at most `milliseconds`.
void Drain(std::vector<RunningWriter>* writers, int milliseconds,
           std::vector<std::pair<int, long>>* acks) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    until - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) return;
    std::vector<pollfd> fds;
    for (RunningWriter& writer : *writers) fds.push_back({writer.child.output, POLLIN, 0});
    if (poll(fds.data(), fds.size(), left) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) TakeAcks(&(*writers)[i], std::string(buffer, static_cast<size_t>(got)), acks);
    }
  }
}

// Writers SIGKILLed at any moment lose no acknowledged write, leave a
// store that loads, and never leave the lock held.
TEST_F(Concurrency, WritersKilledWhileOthersWrite) {
  constexpr int kWriters = 8;
  // One kill every 100 ms. 60 in the normal suite: on 2 cores under the
  // sanitizers 100 kills (10 s) took 17 s with the checks, over half of the
  // group's budget; the on-demand scale runs the full 100.
  const int kKills = getenv("WRENFIELD_STRESS_SCALE") != nullptr ? 100 : 60;
  auto start = std::chrono::steady_clock::now();
  int nextId = 0;
  auto startWriter = [&] {
    RunningWriter writer;
    writer.id = nextId++;
    writer.child = StartChild({WRENFIELD_CHILD_PATH, "writer", std::to_string(writer.id), "-1"},
                              Environment("killed-writer"), true);
    return writer;
  };
  std::vector<RunningWriter> writers;
  for (int i = 0; i < kWriters; ++i) writers.push_back(startWriter());
  std::vector<std::pair<int, long>> acks;
  size_t checked = 0;  // acknowledgements checked so far
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(testing::Message() << "kill " << kill);
    Drain(&writers, 100, &acks);
    RunningWriter& victim = writers[static_cast<size_t>(kill % kWriters)];
    KillChild(victim.child);
    ChildOutcome outcome = WaitChild(&victim.child);  // reads its last acknowledgements
    TakeAcks(&victim, outcome.output, &acks);
    EXPECT_EQ(outcome.signal, SIGKILL) << outcome.Describe();
    // The lock comes free, and while this process holds it the files are
    // one consistent version to check.
    // Failures below end the loop rather than the test, so the writers are
    // still killed and waited for.
    int lock = LockWithin(store + ".lock", 20);
    EXPECT_GE(lock, 0) << "the lock stuck after a kill";
    if (lock < 0) break;
    {
      UnlockedStore files(store);
      std::string sentinel;
      EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, u"RootSentinel", &sentinel), ERROR_SUCCESS)
          << "the store does not load";
      EXPECT_EQ(sentinel, TextEntry("x"));
      // Each write acknowledged since the last kill is there; the earlier
      // ones were checked then, and all of them are again at the end.
      HKEY stress = nullptr;
      if (checked < acks.size()) {
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Stress"), 0, KEY_READ, &stress),
                  ERROR_SUCCESS);
      }
      for (; stress != nullptr && checked < acks.size(); ++checked) {
        auto [id, i] = acks[checked];
        std::u16string name = u"p" + Wide(std::to_string(id)) + u"-" + Wide(std::to_string(i));
        std::string data;
        EXPECT_EQ(QueryText(stress, name.c_str(), &data), ERROR_SUCCESS)
            << "acknowledged but lost: p" << id << "-" << i;
        EXPECT_EQ(data, StressData(id, i));
      }
      if (stress != nullptr) RegCloseKey(stress);
    }
    close(lock);
    if (HasFailure()) break;
    victim = startWriter();
  }
  for (RunningWriter& writer : writers) {
    KillChild(writer.child);
    ChildOutcome outcome = WaitChild(&writer.child);
    TakeAcks(&writer, outcome.output, &acks);
  }
  Dump last;
  ASSERT_EQ(DumpStoreFile(store, &last), ERROR_SUCCESS);
  size_t found = 0;
  for (const auto& [id, i] : acks) {
    auto entry = last.find(StressValue(id, i));
    found += entry != last.end() && entry->second == StressData(id, i) ? 1 : 0;
  }
  EXPECT_EQ(found, acks.size()) << "acknowledged writes lost";
  EXPECT_GT(acks.size(), static_cast<size_t>(kKills)) << "the writers made no progress";
  // Everything else in the store is the fixture's.
  Dump rest = last;
  for (auto entry = rest.begin(); entry != rest.end();) {
    entry = entry->first.rfind(KeyEntry("HKLM\\Stress"), 0) == 0 ? rest.erase(entry) : ++entry;
  }
  EXPECT_TRUE(rest == fixture) << Describe(rest);
  printf(
      "[figures] %d writers, %d SIGKILLs one every 100 ms: %zu writes acknowledged, %zu "
      "found at the end, %zu temporary files left by killed saves, %.1f s\n",
      kWriters, kKills, acks.size(), found, TemporaryFiles(folder.Path()), SecondsSince(start));
}

// ----------------------------------------------------------------------------

// This process holds a key open with its tree loaded and a change of its
// own in the log; another process writes; then this one writes through the
// handle it held. A writer that saved its cached tree would lose the other's
// change.
TEST_F(Concurrency, AWriterWithAStaleViewKeepsTheOtherProcesssChange) {
  struct Case {
    const char* name;
    bool otherExitsNormally;  // else it ends at once, without the exit's fold
  } const cases[] = {
      {"the other process exited normally", true},
      {"the other process ended at once after its close", false},
  };
  const std::string fixtureBytes = ReadWholeFile(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& path : {store + ".log", store + ".lock"}) (void)unlink(path.c_str());
    WriteWholeFile(store, fixtureBytes);
    TestRegistryUseStore(store.c_str());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const std::u16string first = u"first";
    ASSERT_EQ(RegSetValueExW(key, WSTR("Mine1"), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(first.c_str()), 12),
              ERROR_SUCCESS);

    std::vector<std::string> argv = {WRENFIELD_CHILD_PATH, "writer", "7", "1"};
    if (!c.otherExitsNormally) argv.push_back("abandon");
    ChildOutcome outcome = RunChild(argv, Environment("other-writer"), true);
    ASSERT_TRUE(outcome.exited && outcome.code == 0) << outcome.Describe();
    ASSERT_EQ(outcome.output, "0\n");
    // Its close folded the small store's log: its change and this one's
    // unflushed change are in the new store, which this one finds.
    EXPECT_FALSE(ReadFileState(store + ".log").exists) << "where the other process's change is";

    const std::u16string second = u"second";
    EXPECT_EQ(RegSetValueExW(key, WSTR("Mine2"), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(second.c_str()), 14),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(TestRegistryFold(), ERROR_SUCCESS);

    Dump expected = fixture;
    expected[KeyEntry("HKLM\\Stress")] = "key";
    expected[StressValue(7, 0)] = StressData(7, 0);
    expected[ValueEntry("HKLM\\Wrenfield", "Mine1")] = TextEntry("first");
    expected[ValueEntry("HKLM\\Wrenfield", "Mine2")] = TextEntry("second");
    Dump after;
    ASSERT_EQ(DumpStoreFile(store, &after), ERROR_SUCCESS);
    EXPECT_TRUE(after == expected) << Describe(after);
    TestRegistryUseStore(nullptr);
  }
}

// ----------------------------------------------------------------------------

// Which path each descriptor of the file layer was opened on, and what
// every lock call was aimed at.
std::map<int, std::string> g_openPaths;
std::vector<std::string> g_lockTargets;

int RecordingOpen(const char* path, int flags, mode_t mode) {
  int fd = RegistryDefaultFileOps().open(path, flags, mode);
  if (fd >= 0) g_openPaths[fd] = path;
  return fd;
}
int RecordingClose(int fd) {
  g_openPaths.erase(fd);
  return RegistryDefaultFileOps().close(fd);
}
int RecordingMakeTemporary(char* pathTemplate) {
  int fd = RegistryDefaultFileOps().makeTemporary(pathTemplate);
  if (fd >= 0) g_openPaths[fd] = pathTemplate;
  return fd;
}
int RecordingLock(int fd, bool exclusive) {
  auto found = g_openPaths.find(fd);
  g_lockTargets.push_back(found == g_openPaths.end() ? "(unknown descriptor)" : found->second);
  return RegistryDefaultFileOps().lock(fd, exclusive);
}

// The inodes /proc/locks shows flock locks of `pid` on.
std::vector<ino_t> FlockInodes(pid_t pid) {
  std::vector<ino_t> inodes;
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long owner = 0;
    if (!(fields >> number >> kind >> mode >> access >> owner >> device)) continue;
    if (kind != "FLOCK" || owner != pid) continue;
    size_t colon = device.rfind(':');
    inodes.push_back(static_cast<ino_t>(std::stoull(device.substr(colon + 1))));
  }
  return inodes;
}

// The lock lives on the sidecar file, which is never renamed, so a
// waiting writer can't end up holding a lock on a replaced store.
TEST_F(Concurrency, TheLockIsTakenOnTheSidecarFileNeverOnTheStore) {
  {
    SCOPED_TRACE("every lock call of this process, through the file layer");
    RegistryFileOps ops = RegistryDefaultFileOps();
    ops.open = RecordingOpen;
    ops.close = RecordingClose;
    ops.makeTemporary = RecordingMakeTemporary;
    ops.lock = RecordingLock;
    g_lockTargets.clear();
    TestRegistrySetFileOps(&ops);
    TestRegistryUseStore(store.c_str());
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Stress"), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const BYTE data[2] = {1, 2};
    EXPECT_EQ(RegSetValueExW(key, WSTR("v"), 0, REG_BINARY, data, 2), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, WSTR("v"), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, WSTR("v")), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    TestRegistryUseStore(nullptr);
    TestRegistrySetFileOps(nullptr);
    EXPECT_GE(g_lockTargets.size(), 5u) << "the calls took fewer locks than they were";
    for (const std::string& target : g_lockTargets) EXPECT_EQ(target, store + ".lock");
  }
  {
    SCOPED_TRACE("a writer paused inside its save, seen from outside");
    Child writer = StartChild({WRENFIELD_CHILD_PATH, "pause-in-save", "paused"},
                              Environment("paused-writer"), true, true);
    std::string line;
    char byte;
    while (line.find('\n') == std::string::npos && read(writer.output, &byte, 1) == 1) line += byte;
    ASSERT_EQ(line, "holding\n");
    struct stat storeInfo, lockInfo;
    ASSERT_EQ(stat(store.c_str(), &storeInfo), 0);
    ASSERT_EQ(stat((store + ".lock").c_str(), &lockInfo), 0);
    // Under qemu-user the same lock can be listed twice; what matters is
    // which files are locked.
    std::vector<ino_t> locked = FlockInodes(writer.pid);
    std::sort(locked.begin(), locked.end());
    locked.erase(std::unique(locked.begin(), locked.end()), locked.end());
    EXPECT_EQ(locked, std::vector<ino_t>{lockInfo.st_ino}) << "the writer's flock locks";
    // The same seen by trying: the sidecar is taken, the store is free.
    int lockFd = open((store + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    int storeFd = open(store.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(flock(lockFd, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(flock(storeFd, LOCK_EX | LOCK_NB), 0) << "the store itself is locked";
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    EXPECT_EQ(fcntl(storeFd, F_GETLK, &probe), 0);
    EXPECT_EQ(probe.l_type, F_UNLCK) << "a record lock is held on the store";
    close(lockFd);
    close(storeFd);
    ASSERT_EQ(write(writer.input, "g", 1), 1);
    ChildOutcome outcome = WaitChild(&writer);
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.Describe();
    ExpectCleanExit("paused-writer");
  }
}

}  // namespace
