// The stand-in's registry store: one program run (DeviceFactsApp::Init
// in-process, then what a normal exit does) on stores of 10^2 to 10^6
// values laid out like real exports, on a real export, on 200,000 values
// of one key sorted and in reverse, on a tiny store and on no store at
// all; against the limit measured on the same file in the same run
// (reading the store and writing it back once through a temporary file
// with fsync, rename and a flush of the folder) or, for no store and a
// tiny one, the minimal program's write and fsync of the bytes the store
// ends with, beside the floor of any whole durable replacement.

#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/DeviceFactsApp.h"
#include "bench/host/Figures.h"
#include "bench/host/StoreFiles.h"
#include "platform/host/registry/DurableFile.h"
#include "platform/host/registry/FileOps.h"
#include "testing/Registry.h"

namespace {

// True when the stand-in reads the store and finds its first value.
bool StoreLoads(const std::string& path) {
  TestRegistryUseStore(path.c_str());
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Bench\\k00000", 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(key, u"v0000002", nullptr, &type, nullptr, &size);
  (void)RegCloseKey(key);
  TestRegistryUseStore(nullptr);
  return status == ERROR_SUCCESS && type == REG_SZ;
}

long long FileBytes(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  fseek(file, 0, SEEK_END);
  long long size = ftell(file);
  fclose(file);
  return size;
}

bool ReadFile(const std::string& path, std::vector<unsigned char>* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  fseek(file, 0, SEEK_SET);
  bytes->resize(static_cast<size_t>(size));
  bool ok = fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  fclose(file);
  return ok;
}

// Puts a store back and flushes it, so that none of its writing is left
// for the timed run's fsync to wait for.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = fsync(fd) == 0 && ok;
  return close(fd) == 0 && ok;
}

// One timed step of a comparison: its seconds, or a negative number with
// `*why` set when it failed. What a step puts back first is not timed.
using Step = std::function<double(const char** why)>;

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// A file's bytes, read when first wanted: some steps copy what another
// step's first run leaves.
class LazyBytes {
 public:
  explicit LazyBytes(std::string path) : path(std::move(path)) {}
  const std::vector<unsigned char>* Get() {
    if (!loaded) loaded = ReadFile(path, &bytes);
    return loaded ? &bytes : nullptr;
  }

 private:
  std::string path;
  std::vector<unsigned char> bytes;
  bool loaded = false;
};

// One program run, as the program makes it on the stand-in, on a store
// that does not hold its key yet: the stand-in skips a value written with
// the data it already has, so a store the program has run on would see no
// change at all. The store is put back (untimed) before each run.
Step ProgramRun(std::string path, std::string pristinePath) {
  auto pristine = std::make_shared<LazyBytes>(pristinePath);
  return [path, pristine](const char** why) -> double {
    const std::vector<unsigned char>* bytes = pristine->Get();
    if (bytes == nullptr || !WriteFile(path, *bytes))
      return *why = "the store can't be put back", -1;
    (void)unlink((path + ".log").c_str());
    auto start = std::chrono::steady_clock::now();
    TestRegistryUseStore(path.c_str());  // a new process knows nothing yet
    {
      DeviceFactsApp app;
      (void)app.Init(/*instance=*/nullptr, /*commandLine=*/nullptr, /*showCommand=*/0);
    }
    int32_t status = TestRegistryExit();  // what the exit does
    auto elapsed = std::chrono::steady_clock::now() - start;
    TestRegistryUseStore(nullptr);
    if (status != ERROR_SUCCESS) return *why = "the exit's fold failed", -1;
    return Seconds(elapsed);
  };
}

// What a reader's first call pays: the store loaded whole (the tree freed
// after, untimed).
Step LoadRun(std::string path) {
  return [path](const char** why) -> double {
    auto start = std::chrono::steady_clock::now();
    TestRegistryUseStore(path.c_str());  // a new process knows nothing yet
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Bench", 0, KEY_READ, &key);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (status == ERROR_SUCCESS) (void)RegCloseKey(key);
    TestRegistryUseStore(nullptr);
    if (status != ERROR_SUCCESS) return *why = "the store does not load", -1;
    return Seconds(elapsed);
  };
}

// One program run on a store that is not there yet (its folder is), with
// the stand-in's renames and fsyncs counted.
int CountFileOperations(RegistryFileOperation operation, const char*, void* context) {
  long* counts = static_cast<long*>(context);
  if (operation == RegistryFileOperation::Rename) ++counts[0];
  if (operation == RegistryFileOperation::Fsync ||
      operation == RegistryFileOperation::FsyncDirectory) {
    ++counts[1];
  }
  return 0;
}

long g_rewrites = -1;
long g_fsyncs = -1;

Step AbsentStoreRun(std::string path) {
  return [path](const char** why) -> double {
    for (const char* suffix : {"", ".log", ".lock"}) (void)unlink((path + suffix).c_str());
    long counts[2] = {0, 0};
    TestRegistrySetFileHook(CountFileOperations, counts);
    auto start = std::chrono::steady_clock::now();
    TestRegistryUseStore(path.c_str());
    {
      DeviceFactsApp app;
      (void)app.Init(/*instance=*/nullptr, /*commandLine=*/nullptr, /*showCommand=*/0);
    }
    int32_t status = TestRegistryExit();
    auto elapsed = std::chrono::steady_clock::now() - start;
    TestRegistrySetFileHook(nullptr, nullptr);
    TestRegistryUseStore(nullptr);
    if (status != ERROR_SUCCESS) return *why = "the exit's fold failed", -1;
    g_rewrites = counts[0];
    g_fsyncs = counts[1];
    return Seconds(elapsed);
  };
}

// The minimal program's work: write the bytes the store ends up with to a
// new file and fsync it.
Step WriteAndFsync(std::string path, std::string endPath) {
  auto end = std::make_shared<LazyBytes>(endPath);
  return [path, end](const char** why) -> double {
    const std::vector<unsigned char>* bytes = end->Get();
    if (bytes == nullptr) return *why = "no store to copy the size of", -1;
    (void)unlink(path.c_str());
    auto start = std::chrono::steady_clock::now();
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok =
        fd >= 0 && write(fd, bytes->data(), bytes->size()) == static_cast<ssize_t>(bytes->size());
    ok = ok && fsync(fd) == 0;
    if (fd >= 0) ok = close(fd) == 0 && ok;
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!ok) return *why = "write and fsync failed", -1;
    return Seconds(elapsed);
  };
}

// `bytes` put in place of `path` whole and durably, by the stand-in's own
// writer: a new temporary file beside it, its fsync, the rename, the
// folder's fsync.
bool ReplaceDurably(const std::string& path, const std::vector<unsigned char>& bytes) {
  DurableFile file;
  return file.Create(path.c_str()) >= 0 && file.Write(bytes.data(), bytes.size()) == 0 &&
         file.Commit() == 0;
}

// The floor of any store that is replaced whole and durably, with no
// registry code: the bytes the run ends with written to a new temporary
// file, its fsync, the rename over the store (absent, or put back untimed
// each time from `existingPath`) and the folder's fsync.
Step DurableReplace(std::string path, std::string endPath, std::string existingPath) {
  auto end = std::make_shared<LazyBytes>(endPath);
  auto existing = std::make_shared<LazyBytes>(existingPath);
  return [path, end, existing, existingPath](const char** why) -> double {
    const std::vector<unsigned char>* bytes = end->Get();
    const std::vector<unsigned char>* old = existingPath.empty() ? nullptr : existing->Get();
    if (bytes == nullptr || (!existingPath.empty() && old == nullptr)) {
      return *why = "no store to copy", -1;
    }
    bool ok =
        old == nullptr ? (unlink(path.c_str()) == 0 || errno == ENOENT) : WriteFile(path, *old);
    auto start = std::chrono::steady_clock::now();
    ok = ok && ReplaceDurably(path, *bytes);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!ok) return *why = "the durable replacement failed", -1;
    return Seconds(elapsed);
  };
}

// The limit: read the whole file, write it back through a temporary file,
// fsync it, rename it over the store, fsync the folder. It works on a copy
// of the store of its own, which it leaves as it found it.
Step ReadWriteLimit(std::string path) {
  return [path](const char** why) -> double {
    auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> buffer;  // fresh each run, as a program's are
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    off_t size = ok ? lseek(fd, 0, SEEK_END) : 0;
    if (ok) {
      buffer.resize(static_cast<size_t>(size));
      ok = pread(fd, buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(size);
      close(fd);
    }
    ok = ok && ReplaceDurably(path, buffer);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!ok) return *why = "the read-and-write limit failed", -1;
    return Seconds(elapsed);
  };
}

// The names of the baselines measured beside a run.
std::set<std::string>& BaselineNames() {
  static std::set<std::string> names;
  return names;
}

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The measured step and its baselines in turn in every iteration, the
// order alternating, so a baseline meets the machine as the run beside it
// does (a shared disk's latency drifts over seconds, and a baseline timed
// a minute apart would compare two machines). The benchmark's time is the
// measured step's; its mean and median round per repetition and each
// baseline's are kept (RepetitionMeans, RepetitionMedians), so a goal's
// ratio is taken repetition by repetition.
void Interleaved(benchmark::State& state, std::string name, Step measured,
                 std::vector<std::pair<std::string, Step>> baselines) {
  std::vector<std::vector<double>> times(baselines.size() + 1);  // the measured step's last
  // From a quiet disk: a larger store's runs before leave hundreds of MB
  // written back in the background, which would be timed here otherwise;
  // and with the heap's free memory handed back, as a new process has it.
  sync();
  (void)malloc_trim(0);
  for (auto _ : state) {
    const char* why = nullptr;
    double seconds = 0;
    // First in the first round: baselines may copy its file.
    bool measuredFirst = times.back().size() % 2 == 0;
    if (measuredFirst) seconds = measured(&why);
    for (size_t i = 0; i < baselines.size() && why == nullptr; ++i) {
      times[i].push_back(baselines[i].second(&why));
    }
    if (!measuredFirst && why == nullptr) seconds = measured(&why);
    if (why != nullptr) {
      state.SkipWithError(why);
      return;
    }
    state.SetIterationTime(seconds);
    times.back().push_back(seconds);
  }
  if (times.back().empty()) return;
  for (size_t i = 0; i < times.size(); ++i) {
    const std::string& step = i < baselines.size() ? baselines[i].first : name;
    if (i < baselines.size()) BaselineNames().insert(step);
    double sum = 0;
    for (double t : times[i]) sum += t;
    RepetitionMeans()[step].push_back(sum / static_cast<double>(times[i].size()));
    RepetitionMedians()[step].push_back(MedianOf(times[i]));
  }
}

void Register(const std::string& name, Step measured,
              std::vector<std::pair<std::string, Step>> baselines, int repetitions,
              int iterations) {
  benchmark::RegisterBenchmark(name.c_str(), Interleaved, name, measured, baselines)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(repetitions)
      ->ReportAggregatesOnly(true)
      ->Iterations(iterations);
}

}  // namespace

std::map<long, long long>& StoreFileBytes() {
  static std::map<long, long long> sizes;
  return sizes;
}

long StoreRewrites() {
  return g_rewrites;
}
long StoreFsyncs() {
  return g_fsyncs;
}

void RecordBaselineFigures() {
  for (const std::string& name : BaselineNames()) {
    std::vector<double> means = RepetitionMeans()[name];
    std::sort(means.begin(), means.end());
    size_t n = means.size();
    double median = n % 2 == 1 ? means[n / 2] : (means[n / 2 - 1] + means[n / 2]) / 2;
    Figures()[name] = median * 1e9;  // nanoseconds, as the benchmarks' own
  }
}

namespace {

// A program run and, beside it, the read-and-write limit on a copy of the
// same store file, and any `others` in the same rounds.
void RegisterPair(const std::string& name, const std::string& path, const std::string& pristine,
                  int repetitions, int iterations,
                  std::vector<std::pair<std::string, Step>> others = {}) {
  std::string copy = path + ".limit";
  std::vector<unsigned char> bytes;
  if (!ReadFile(pristine, &bytes) || !WriteFile(copy, bytes)) {
    fprintf(stderr, "%s: the limit's copy could not be made\n", copy.c_str());
    return;
  }
  others.insert(others.begin(), {"store/read-write-limit/" + name, ReadWriteLimit(copy)});
  Register("store/program-run/" + name, ProgramRun(path, pristine), others, repetitions,
           iterations);
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::vector<unsigned char> bytes;
  return ReadFile(from, &bytes) && WriteFile(to, bytes);
}

}  // namespace

void RegisterStoreComparisons(const std::string& storeDir, const std::string& exportPath) {
  // A real export (the HKLM of a fresh Wine prefix) when the run made one,
  // else a store of 50,000 values laid out like one.
  std::string path = storeDir + "/export.reg";
  std::string pristine = storeDir + "/export.pristine";
  bool made = exportPath.empty() ? MakeStore(pristine, 50000, /*shuffled=*/true)
                                 : CopyFile(exportPath, pristine);
  if (made && CopyFile(pristine, path)) {
    StoreFileBytes()[-1] = FileBytes(path);
    RegisterPair("export", path, pristine, 9, 30);
  } else {
    fprintf(stderr, "the export store could not be made\n");
  }
  // 200,000 values in one key, sorted and in reverse.
  for (bool reverse : {false, true}) {
    std::string name = reverse ? "one-key-reverse" : "one-key-sorted";
    std::string one = storeDir + "/" + name + ".reg";
    std::string onePristine = storeDir + "/" + name + ".pristine";
    if (!MakeOneKeyStore(onePristine, 200000, reverse) || !CopyFile(onePristine, one)) continue;
    Register("store/program-run/" + name, ProgramRun(one, onePristine), {}, 9, 5);
  }
  // No store yet, against the minimal program writing what it ends with.
  std::string absent = storeDir + "/absent/registry.reg";
  std::string folder = storeDir + "/absent";
  (void)mkdir(folder.c_str(), 0700);
  (void)mkdir((storeDir + "/floor").c_str(), 0700);
  Register("store/program-run/absent", AbsentStoreRun(absent),
           {{"store/minimal-write-fsync", WriteAndFsync(storeDir + "/minimal.out", absent)},
            // The floor under both: a bare durable replacement of the store.
            {"store/durable-replace/absent",
             DurableReplace(storeDir + "/floor/absent.reg", absent, "")}},
           15, 30);
  // A tiny store (a few values), against the same minimal program.
  std::string tiny = storeDir + "/tiny.reg";
  std::string tinyPristine = storeDir + "/tiny.pristine";
  if (MakeStore(tinyPristine, 5) && CopyFile(tinyPristine, tiny)) {
    Register(
        "store/program-run/tiny", ProgramRun(tiny, tinyPristine),
        {{"store/minimal-write-fsync-tiny", WriteAndFsync(storeDir + "/minimal-tiny.out", tiny)},
         {"store/durable-replace/tiny",
          DurableReplace(storeDir + "/floor/tiny.reg", tiny, tinyPristine)}},
        15, 30);
  }
}

void RegisterSiblingKeyBenchmarks(const std::string& storeDir, long maxKeys) {
  const struct {
    KeyOrder order;
    const char* name;
  } orders[] = {{KeyOrder::Sorted, "sorted"},
                {KeyOrder::Shuffled, "shuffled"},
                {KeyOrder::Reversed, "reversed"}};
  for (long keys : {250000L, 1000000L}) {
    if (keys > maxKeys && keys != 250000L) continue;
    for (const auto& order : orders) {
      std::string name = "siblings-" + std::to_string(keys) + "-" + order.name;
      std::string path = storeDir + "/" + name + ".reg";
      std::string pristine = storeDir + "/" + name + ".pristine";
      if (!MakeSiblingKeysStore(pristine, keys, order.order) || !CopyFile(pristine, path)) {
        fprintf(stderr, "%s: the store could not be made\n", name.c_str());
        continue;
      }
      Register("store/load/" + name, LoadRun(path), {}, keys >= 1000000 ? 5 : 7, 3);
    }
  }
}

void RegisterStoreBenchmarks(const std::string& storeDir, long maxValues) {
  for (long values = 100; values <= maxValues; values *= 10) {
    std::string path = storeDir + "/store-" + std::to_string(values) + ".reg";
    std::string pristine = storeDir + "/store-" + std::to_string(values) + ".pristine";
    if (!MakeStore(pristine, values) || !MakeStore(path, values) || !StoreLoads(path)) {
      fprintf(stderr, "store of %ld values: could not be made or read back\n", values);
      continue;
    }
    StoreFileBytes()[values] = FileBytes(path);
    // Fewer rounds for the larger stores keep the run bounded.
    int repetitions = values >= 1000000 ? 5 : 9;
    int iterations = values >= 1000000 ? 5 : values >= 100000 ? 30 : 20;
    std::string size = std::to_string(values);
    // The run on a tenth of the values in the same rounds, for the growth
    // from it ("store/program-run/<values / 10>-beside-<values>").
    std::vector<std::pair<std::string, Step>> smaller;
    if (values >= 1000) {
      std::string tenth = std::to_string(values / 10);
      smaller.push_back({"store/program-run/" + tenth + "-beside-" + size,
                         ProgramRun(storeDir + "/store-" + tenth + ".reg",
                                    storeDir + "/store-" + tenth + ".pristine")});
    }
    RegisterPair(size, path, pristine, repetitions, iterations, smaller);
  }
}
