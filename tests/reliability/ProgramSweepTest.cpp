// The whole program as a child process with its k-th allocation failing,
// for every k and both modes, alone and with one file operation failing
// too: it always exits 0, frees everything, and leaves the store as it was
// apart from its own three values, each whole or absent. The child is the
// program's own objects linked with the test heap, whose knobs the shipped
// program does not have.

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/Registry.h"
#include "tests/common/FaultSweep.h"
#include "tests/common/FileFaults.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

// ---- The heap report itself ------------------------------------------------

struct ProbeCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  int exitCode;
  uint64_t allocations;
  uint64_t faults;
  uint64_t liveBlocks;
  uint64_t liveBytes;
};

TEST(HeapReport, CountsWhatIsLeftAfterStaticDestructorsAndExitHandlers) {
  // LeakSanitizer would end the leaking probe with its own exit code.
  const char* asan = getenv("ASAN_OPTIONS");
  std::string noLeakCheck =
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0";
  const ProbeCase cases[] = {
      // Blocks freed by a static destructor and an atexit handler are gone.
      {"everything freed", {}, {}, 0, 2, 0, 0, 0},
      {"one block of 40 bytes dropped", {"leak"}, {noLeakCheck}, 0, 3, 0, 1, 40},
      // The knob arms the heap before static constructors run.
      {"the static constructor's allocation fails", {}, {"WRENFIELD_HEAP_FAIL=1"}, 1, 2, 1, 0, 0},
  };
  TempFolder folder;
  const std::string report = folder.File("report");
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    (void)unlink(report.c_str());
    std::vector<std::string> argv = {WRENFIELD_HEAP_PROBE_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::vector<std::string> environment = c.environment;
    environment.push_back("WRENFIELD_HEAP_REPORT=" + report);
    ChildOutcome outcome = RunChild(argv, ChildEnvironment(environment));
    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.code, c.exitCode);
    HeapReport heap = ReadHeapReport(report);
    ASSERT_TRUE(heap.read) << "no complete report: " << ReadWholeFile(report);
    EXPECT_EQ(heap.allocations, c.allocations);
    EXPECT_EQ(heap.faults, c.faults);
    EXPECT_EQ(heap.liveBlocks, c.liveBlocks);
    EXPECT_EQ(heap.liveBytes, c.liveBytes);
    EXPECT_FALSE(heap.hasOpenHandles) << "the report pulled the registry into a program without it";
  }
}

// ---- The program's runs ------------------------------------------------------

const char* const kStoreName = "registry.reg";

const std::string kOemEntry = ValueEntry("HKLM\\Wrenfield", "OEM info");
const std::string kPlatformEntry = ValueEntry("HKLM\\Wrenfield", "Platform type");
const std::string kSysVerEntry = ValueEntry("HKLM\\Wrenfield", "SysVer");

// What the sweeps saw, for the figures.
struct Tally {
  uint64_t runs = 0;
  uint64_t allThree = 0;    // every value written exactly
  uint64_t someAbsent = 0;  // at least one value not written
  uint64_t someEmpty = 0;   // OEM info or Platform type written empty
  std::string Describe() const {
    std::ostringstream text;
    text << runs << " runs: " << allThree << " wrote all three values, " << someAbsent
         << " left some out, " << someEmpty << " wrote an empty device string";
    return text.str();
  }
};

#define CheckRun(...) CheckRunAt(__FILE__, __LINE__, __VA_ARGS__)

class ProgramSweep : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.Path().empty());
    store = folder.File(kStoreName);
    report = folder.File("heap-report");
    fileReport = folder.File("file-report");
    fixtureBytes = WriteFixtureStore(store);
    ASSERT_FALSE(fixtureBytes.empty()) << "the fixture could not be written";
    ASSERT_EQ(DumpStoreFile(store, &fixture), ERROR_SUCCESS);
    // The oracle compares against this dump: make sure it holds the fixture.
    ASSERT_EQ(fixture[ValueEntry("HKLM\\Wrenfield", "")], TextEntry("keep-default"));
    ASSERT_EQ(fixture[ValueEntry("HKLM\\Wrenfield", "Other")], TextEntry("keep"));
    ASSERT_EQ(fixture[ValueEntry("HKLM", "RootSentinel")], TextEntry("x"));
    ASSERT_EQ(fixture.count(ValueEntry("HKLM\\Software\\Vendor", "Names")), 1u);
    TestRegistryUseStore(nullptr);
  }

  // Runs `program` once on a fresh copy of the fixture.
  ChildOutcome RunOnce(const char* program, const std::vector<std::string>& knobs) {
    for (const std::string& path : {store, store + ".log", store + ".lock", report, fileReport}) {
      (void)unlink(path.c_str());
    }
    WriteWholeFile(store, fixtureBytes);
    std::vector<std::string> environment = kDeviceEnvironment;
    environment.push_back("WRENFIELD_REGISTRY=" + store);
    environment.push_back("WRENFIELD_HEAP_REPORT=" + report);
    environment.insert(environment.end(), knobs.begin(), knobs.end());
    return RunChild({program}, ChildEnvironment(environment));
  }

  // The checks every run must pass, traced to the caller's line (CheckRun).
  // Returns the child's heap report.
  HeapReport CheckRunAt(const char* file, int line, const ChildOutcome& outcome, Tally* tally) {
    testing::ScopedTrace trace(file, line, "the run checked here");
    ++tally->runs;
    EXPECT_TRUE(outcome.exited && outcome.code == 0) << outcome.Describe();
    HeapReport heap = ReadHeapReport(report);
    EXPECT_TRUE(heap.read) << "no heap report";
    EXPECT_EQ(heap.liveBlocks, 0u) << "blocks left at exit";
    EXPECT_EQ(heap.liveBytes, 0u) << "bytes left at exit";
    EXPECT_TRUE(heap.hasOpenHandles && heap.openHandles == 0)
        << heap.openHandles << " handles open at exit";
    Dump after;
    EXPECT_EQ(DumpStoreFile(store, &after), ERROR_SUCCESS) << "the store does not load";
    TestRegistryUseStore(nullptr);
    EXPECT_EQ(Without(after, {kOemEntry, kPlatformEntry, kSysVerEntry}), fixture)
        << "something besides the program's three values changed:\n"
        << Describe(after);
    struct Allowed {
      const std::string& entry;
      std::string whole;
      bool mayBeEmpty;
    } const values[] = {{kOemEntry, PublishedText(kOemInfo), true},
                        {kPlatformEntry, PublishedText(kPlatformType), true},
                        {kSysVerEntry, TextEntry(kSysVer), false}};
    bool absent = false, empty = false;
    for (const Allowed& value : values) {
      auto found = after.find(value.entry);
      if (found == after.end()) {
        absent = true;
        continue;
      }
      bool whole = found->second == value.whole;
      // Empty where the platform publishes text: the receive buffer was lost.
      bool emptyText = value.mayBeEmpty && !whole && found->second == TextEntry("");
      EXPECT_TRUE(whole || emptyText) << value.entry << " = " << found->second;
      empty = empty || emptyText;
    }
    tally->someAbsent += absent ? 1 : 0;
    tally->someEmpty += empty ? 1 : 0;
    tally->allThree += !absent && !empty ? 1 : 0;
    std::vector<std::string> stray =
        StrayFiles(folder.Path(), kStoreName, {"heap-report", "file-report"});
    EXPECT_TRUE(stray.empty()) << "left behind: " << stray.front();
    return heap;
  }

  TempFolder folder;
  std::string store;
  std::string report;
  std::string fileReport;
  std::string fixtureBytes;
  Dump fixture;
};

// The allocations the program's own code makes in a run, at the least: two
// receive buffers, the key name twice and three value names.
constexpr uint64_t kProgramOwnAllocations = 7;

TEST_F(ProgramSweep, EveryAllocationOfAWholeRunFailsCleanly) {
  Tally tallies[2];
  std::vector<FaultSweepResult> results = SweepFaults(AllocationFaults(), [&](FaultRun& run) {
    Tally clean;
    Tally* tally = run.Point() == 0 ? &clean : &tallies[run.Kind().persistent ? 1 : 0];
    HeapReport heap = CheckRun(RunOnce(WRENFIELD_PROGRAM_PATH, run.ChildKnobs()), tally);
    run.ReportChild(FaultTally{heap.allocations, heap.faults}, heap.liveBlocks);
    if (run.Point() == 0) {
      EXPECT_EQ(clean.allThree, 1u) << "a run without faults must write all three values";
    }
  });
  if (HasFailure()) return;
  for (const FaultSweepResult& result : results) {
    SCOPED_TRACE(result.kind.name);
    const Tally& tally = tallies[result.kind.persistent ? 1 : 0];
    const uint64_t n = result.cleanEvents;
    // The sweep went past the program's own allocations into the
    // stand-in's, and about as far as a clean run allocates: a run may make a
    // few more or fewer, since the stand-in folds its log when the log
    // outgrows the store and the log's first line holds timestamps.
    EXPECT_GT(result.points + 1, kProgramOwnAllocations);
    EXPECT_GE(result.points + 1, n - n / 10);
    EXPECT_GT(tally.someAbsent, 0u);
    printf("[figures] whole program, %s: N = %llu allocations, %s\n", result.kind.name,
           static_cast<unsigned long long>(n), tally.Describe().c_str());
  }
}

// ---- Memory and file operations failing together -------------------------------

std::map<int, uint64_t> ReadFileReport(const std::string& path, bool* fired) {
  std::map<int, uint64_t> counts;
  std::istringstream in(ReadWholeFile(path));
  std::string word;
  uint64_t value;
  *fired = false;
  while (in >> word >> value) {
    if (word == "fired") {
      *fired = value == 1;
    } else {
      counts[std::stoi(word)] = value;
    }
  }
  return counts;
}

// The file faults that memory fails beside: those of a change and of its
// save, where the two failure paths meet. The grid over every file fault
// of the table would take minutes under an emulator; the others fail alone.
bool FailsWithMemory(const FaultKind& kind) {
  for (const FileFaultSite* site :
       {&kWriteDiskFull, &kFsyncFails, &kTemporaryDiskFull, &kRenameFails, &kFolderFsyncFails}) {
    if (kind.site == site) return true;
  }
  return false;
}

// Each file operation of a run fails at each of its calls in turn, alone
// and, for those of a change and its save, with a handful of allocations
// across the run failing too, once and from then on.
TEST_F(ProgramSweep, MemoryAndFileOperationsFailingTogether) {
  Tally clean;
  HeapReport heap = CheckRun(
      RunOnce(WRENFIELD_FILE_FAULT_PROGRAM_PATH, {"WRENFIELD_TEST_FILE_REPORT=" + fileReport}),
      &clean);
  ASSERT_EQ(clean.allThree, 1u);
  const uint64_t n = heap.allocations;
  // A handful of allocation points across the run (0: memory never fails).
  std::vector<uint64_t> points = {0};
  for (uint64_t k = 1; k <= n; k += n / 8 + 1) points.push_back(k);
  points.push_back(n);

  Tally tally;
  std::vector<FaultSweepResult> results = SweepFaults(FileFaults(), [&](FaultRun& run) {
    const FileFaultSite& site = static_cast<const FileFaultSite&>(*run.Kind().site);
    // The clean run only counts the operation's calls.
    const bool withMemory = run.Point() > 0 && FailsWithMemory(run.Kind());
    for (bool persistent : {false, true}) {
      for (uint64_t k : points) {
        if (persistent && k == 0) continue;  // the same run as the transient one
        if (!withMemory && k != 0) continue;
        SCOPED_TRACE(testing::Message() << "allocation " << k << (persistent ? " onwards" : ""));
        std::vector<std::string> knobs = run.ChildKnobs();
        knobs.push_back("WRENFIELD_TEST_FILE_REPORT=" + fileReport);
        if (k > 0) knobs.push_back(kHeapFaultSite.ChildKnob(k, persistent));
        HeapReport report = CheckRun(RunOnce(WRENFIELD_FILE_FAULT_PROGRAM_PATH, knobs), &tally);
        if (k == 0) {
          // The run where only the file operation fails says whether it did.
          bool fired;
          std::map<int, uint64_t> counts = ReadFileReport(fileReport, &fired);
          run.ReportChild(FaultTally{counts[static_cast<int>(site.Operation())], fired ? 1u : 0u},
                          report.liveBlocks);
          if (!fired) return;  // past the operation's last call: the sweep ends here
        }
        if (HasFailure()) return;
      }
    }
  });
  if (HasFailure()) return;
  uint64_t ioPoints = 0, withMemory = 0;
  for (const FaultSweepResult& result : results) {
    if (FailsWithMemory(result.kind)) withMemory += result.points;
    EXPECT_GT(result.cleanEvents, 0u) << result.kind.name << ": never used by a run";
    EXPECT_EQ(result.points, result.cleanEvents)
        << result.kind.name << ": a call that a clean run makes never failed";
    ioPoints += result.points;
  }
  printf(
      "[figures] memory and I/O together: %llu I/O points, %llu of them x %zu allocation "
      "points x 2 modes, %s\n",
      static_cast<unsigned long long>(ioPoints), static_cast<unsigned long long>(withMemory),
      points.size(), tally.Describe().c_str());
}

}  // namespace
