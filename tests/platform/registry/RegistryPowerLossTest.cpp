// Power cuts across processes and flush points: scenarios of several
// changes, made by one process or by several in turn (each later one finds
// the log the earlier ones left), with flush points between them, some of
// them failing. Every changing file operation is cut in turn, each cut's
// outcome drawn from 25 seeds, under two models of what reaches the disk.
// Each state is loaded and must hold every change a flush point
// acknowledged, and be the store as of some change at or after the last
// acknowledged one: a cut may cost unacknowledged changes, from the end.

#include "PowerLoss.h"
#include "RegistryTestSupport.h"

#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

enum class Op {
  Process,     // a new process takes over (the last one was killed)
  Set,         // one value set
  Delete,      // one value deleted
  Close,       // RegCloseKey, a flush point (the key is opened again)
  FlushKey,    // RegFlushKey, a flush point of every process's changes
  Exit,        // a normal exit, a flush point
  FsyncsFail,  // from here every fsync fails with EIO
  FsyncsWork,  // and from here they work again
};

struct Step {
  Op op;
  const char* name = "";
};

Step NewProcess() {
  return Step{Op::Process};
}
Step Set(const char* name) {
  return Step{Op::Set, name};
}
Step Delete(const char* name) {
  return Step{Op::Delete, name};
}
Step Do(Op op) {
  return Step{op};
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;  // the first a NewProcess(), the process the test starts
  bool largeStore = false;  // starts from LargerStore(), not LargeStore()
  // The first process had its first flush point before the steps (beside
  // a large store its flush points then flush the log); else its first
  // flush point in the steps rewrites the store.
  bool firstFlushSpent = true;
};

// The store every scenario starts from: past the log's 64 KiB floor, so a
// flush point flushes the log unless it is a process's first.
std::string LargeStore() {
  std::string hex;
  char byte[4];
  for (int i = 0; i < 12000; ++i) {
    snprintf(byte, sizeof byte, "%02x", (i * 7 + 1) & 0xFF);
    hex += (i == 0 ? "" : ",") + std::string(byte);
  }
  return RegFile("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\W]\n\"old\"=hex:" +
                 hex + "\n\n");
}

// A store of about 300 KiB in 120 subkeys: its fold writes it in more
// than one write, so a cut can land between them.
std::string LargerStore() {
  std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\W]\n\n";
  char line[160];
  for (int k = 0; k < 120; ++k) {
    snprintf(line, sizeof line, "[HKEY_LOCAL_MACHINE\\W\\k%04d]\n\"v\"=hex:", k);
    text += line;
    for (int i = 0; i < 400; ++i) {
      snprintf(line, sizeof line, "%s%02x", i == 0 ? "" : ",", (k * 13 + i) & 0xFF);
      text += line;
    }
    text += "\n\n";
  }
  return RegFile(text);
}

const Scenario kScenarios[] = {
    // A flushed log, then another process's fold takes it into the store
    // and removes it: it must never come back over the newer store.
    {"FlushedLogFoldedByTheNextProcess",
     {NewProcess(), Set("x"), Do(Op::Close), NewProcess(), Delete("x"), Do(Op::Close)}},
    // The same with a change of its own left unflushed, folded at exit.
    {"FlushedLogFoldedAtTheNextExit",
     {NewProcess(), Set("x"), Do(Op::Close), NewProcess(), Set("y"), Delete("x"), Do(Op::Exit)}},
    // A killed writer's unflushed log, folded by the next process.
    {"KilledWritersLogFoldedByTheNext",
     {NewProcess(), Set("x"), Set("y"), NewProcess(), Delete("x"), Do(Op::Close)}},
    // Three appends between flushes: a skipped one leaves a hole of zeros.
    {"ThreeAppendsBetweenFlushes",
     {NewProcess(), Set("a"), Do(Op::FlushKey), Set("b"), Set("c"), Set("d"), Do(Op::Close),
      Set("e"), Set("f"), Set("g")}},
    // Several flush points in one process, after its first rewrote the store.
    {"SeveralFlushPointsAfterAFold",
     {NewProcess(), Set("a"), Do(Op::Close), Set("b"), Do(Op::FlushKey), Delete("a"), Do(Op::Close),
      Set("c")},
     false,
     false},
    // A fold of a large store: a flushed log on it, folded at the next
    // process's first flush point, then a flushed change and one not.
    {"AFoldOfALargeStore",
     {NewProcess(), Set("a"), Do(Op::Close), NewProcess(), Set("b"), Delete("a"), Do(Op::Close),
      Set("c"), Do(Op::Exit), Set("d")},
     true},
    // A flush point that fails (the disk answers EIO), then one that works.
    {"AFailedFlushPointThenAGoodOne",
     {NewProcess(), Set("a"), Do(Op::Close), Set("b"), Do(Op::FsyncsFail), Do(Op::Close),
      Do(Op::FsyncsWork), Set("c"), Do(Op::Close)}},
    // A failed fold at a first flush point, then another process's fold.
    {"AFailedFoldThenAnotherProcessFolds",
     {NewProcess(), Set("a"), Do(Op::FsyncsFail), Do(Op::Close), Do(Op::FsyncsWork), NewProcess(),
      Set("b"), Do(Op::Close)},
     false,
     false},
};

struct Tally {
  long states = 0;
  long lost = 0;   // cost unacknowledged changes
  long whole = 0;  // every change made
  long bad = 0;
  std::string firstBad;
};

class PowerLossScenario : public StoreTest,
                          public ::testing::WithParamInterface<std::tuple<int, FileModel>> {
 protected:
  void TearDown() override {
    if (key != nullptr) (void)RegCloseKey(key);
    key = nullptr;
    StoreTest::TearDown();
  }

  void OpenKey() {
    if (key == nullptr) (void)RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("W"), 0, KEY_ALL_ACCESS, &key);
  }

  // Runs the steps; `states` (when not null) gets the dump after each
  // change. Returns how many changes were acknowledged (a prefix), and
  // counts in `falseSuccess` flush points that said success while fsyncs
  // failed.
  size_t Run(const Scenario& scenario, const std::string& path, std::vector<std::string>* states,
             long* falseSuccess, bool simulated) {
    size_t changes = 0, acked = 0;
    size_t made = 0;          // the changes up to the last one whose call succeeded
    size_t processStart = 0;  // the changes made before the running process
    for (const Step& step : scenario.steps) {
      switch (step.op) {
        case Op::Process:
          // A process killed: its handles and memory go, its writes stay.
          // The first is the one the test started.
          if (&step != &scenario.steps.front()) {
            TestRegistryUseStore(path.c_str());
            key = nullptr;
          }
          processStart = changes;
          OpenKey();
          break;
        case Op::Set:
        case Op::Delete: {
          ++changes;
          OpenKey();
          BYTE datum = static_cast<BYTE>(changes);
          Text name = Wide(step.name);
          LONG status = step.op == Op::Set
                            ? RegSetValueExW(key, name.c_str(), 0, REG_BINARY, &datum, 1)
                            : RegDeleteValueW(key, name.c_str());
          if (status == ERROR_SUCCESS) made = changes;
          if (states != nullptr) states->push_back(Dump(HKEY_LOCAL_MACHINE, WSTR("W")));
          break;
        }
        case Op::Close:
        case Op::FlushKey:
        case Op::Exit: {
          LONG status;
          if (step.op == Op::Close) {
            status = key == nullptr ? ERROR_INVALID_HANDLE : RegCloseKey(key);
            key = nullptr;
          } else if (step.op == Op::FlushKey) {
            OpenKey();
            status = key == nullptr ? ERROR_INVALID_HANDLE : RegFlushKey(key);
          } else {
            key = nullptr;  // an exit invalidates every handle
            status = TestRegistryExit();
          }
          if (status == ERROR_SUCCESS) {
            bool acts = step.op == Op::FlushKey || made > processStart;
            // Something waited to be made durable, and the disk failed every flush.
            if (failing && acts && made > acked) ++*falseSuccess;
            // Whatever a flush point makes durable, it makes every change
            // made so far durable (the log is one file, a fold the whole
            // tree); RegCloseKey and an exit act only when this process made
            // changes, RegFlushKey whoever made them.
            if (acts) acked = made;
          }
          if (step.op != Op::FlushKey) OpenKey();
          break;
        }
        case Op::FsyncsFail:
        case Op::FsyncsWork:
          failing = step.op == Op::FsyncsFail;
          if (simulated) PowerLossFailFsyncs(failing);
          break;
      }
    }
    // The process is killed: its last changes stay unflushed.
    TestRegistryUseStore(path.c_str());
    key = nullptr;
    failing = false;
    return acked;
  }

  // The scenario's first process starts, beside the store it starts from.
  void StartFirstProcess(const std::string& path, const Scenario& scenario) {
    TestRegistryUseStore(path.c_str());
    if (scenario.firstFlushSpent) SpendFirstFlushPoint();
  }

  void Reset(const std::string& root, const Scenario& scenario) {
    TestRegistryUseStore(nullptr);
    RemoveAll(root);
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/store").c_str(), 0700), 0);
    WriteFile(root + "/store/registry.reg", scenario.largeStore ? LargerStore() : LargeStore());
  }

  HKEY key = nullptr;
  bool failing = false;
};

TEST_P(PowerLossScenario, NoCutUndoesAnAcknowledgedChange) {
  const Scenario& scenario = kScenarios[std::get<0>(GetParam())];
  FileModel model = std::get<1>(GetParam());
  std::string root = folder + "/root";
  std::string path = root + "/store/registry.reg";
  // The dumps after each change, made without the simulator; a run where
  // a failing fsync is only pretended (nothing simulated) still changes.
  Reset(root, scenario);
  std::vector<std::string> states;
  StartFirstProcess(path, scenario);
  states.push_back(Dump(HKEY_LOCAL_MACHINE, WSTR("W")));
  long ignored = 0;
  (void)Run(scenario, path, &states, &ignored, /*simulated=*/false);
  Tally tally;
  long falseSuccess = 0;
  CapturedStderr quiet;  // what the cut files and the failing disk make the store say
  constexpr uint64_t kSeeds = 25;
  for (uint64_t point = 1;; ++point) {
    bool reached = false;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
      Reset(root, scenario);
      StartFirstProcess(path, scenario);
      PowerLossStart(root, point, FlushLie::None);
      size_t acked = Run(scenario, path, nullptr, &falseSuccess, /*simulated=*/true);
      reached = PowerLossCrashed();
      PowerLossApply(seed, model);
      ++tally.states;
      TestRegistryUseStore(path.c_str());
      DWORD size = 0;
      LONG status = RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("no such value"), nullptr, nullptr,
                                     nullptr, &size);
      std::string dump = status == ERROR_FILE_NOT_FOUND
                             ? Dump(HKEY_LOCAL_MACHINE, WSTR("W"))
                             : "(store unreadable: " + std::to_string(status) + ")";
      size_t found = states.size();
      for (size_t j = acked; j < states.size(); ++j) {
        if (states[j] == dump) found = j;
      }
      if (found == states.size()) {
        ++tally.bad;
        if (tally.firstBad.empty()) {
          tally.firstBad = "point " + std::to_string(point) + " seed " + std::to_string(seed) +
                           ", " + std::to_string(acked) + " acknowledged: " + dump.substr(0, 300);
        }
      } else {
        (found + 1 == states.size() ? tally.whole : tally.lost) += 1;
      }
    }
    if (!reached) break;
  }
  TestRegistryUseStore(nullptr);
  printf("power cuts (%s, %s): %ld states, all changes %ld, some lost %ld, bad %ld\n",
         scenario.name, FileModelName(model), tally.states, tally.whole, tally.lost, tally.bad);
  RecordProperty("states", static_cast<int>(tally.states));
  EXPECT_EQ(tally.bad, 0) << tally.firstBad;
  EXPECT_EQ(falseSuccess, 0) << "a flush point said success while every fsync failed";
  EXPECT_GT(tally.whole, 0);
  EXPECT_GT(tally.lost, 0) << "no cut came before a change was durable";
  storePath = folder + "/registry.reg";
  Reload();
}

std::string ScenarioName(const ::testing::TestParamInfo<std::tuple<int, FileModel>>& info) {
  return std::string(kScenarios[std::get<0>(info.param)].name) +
         (std::get<1>(info.param) == FileModel::InOrder ? "_InOrder" : "_AnySubset");
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, PowerLossScenario,
    ::testing::Combine(::testing::Range(0,
                                        static_cast<int>(sizeof kScenarios / sizeof kScenarios[0])),
                       ::testing::Values(FileModel::InOrder, FileModel::AnySubset)),
    ScenarioName);

}  // namespace
