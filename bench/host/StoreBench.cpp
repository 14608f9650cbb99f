// The stand-in's registry store: one program run (DeviceFactsApp::Init
// in-process, then the fold a normal exit makes) on stores of 10^2 to 10^6
// values, against the physical limit measured on the same file in the
// same run: reading the store and writing it back once through a temporary
// file with fsync, rename and a flush of the folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/DeviceFactsApp.h"
#include "bench/host/Figures.h"
#include "platform/TestHeap.h"
#include "platform/host/registry/RegistryTesting.h"

namespace {

constexpr long kValuesPerKey = 100;  // the store's values spread over keys of 100

// Writes a store of `values` REG_SZ values in the .reg text the stand-in
// keeps (UTF-16LE with a byte-order mark, CRLF line ends, keys and values
// in name order), about 112 bytes a value. False when the file can't be
// written.
bool MakeStore(const std::string& path, long values) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  text += "[HKEY_LOCAL_MACHINE]\r\n\r\n";
  text += "[HKEY_LOCAL_MACHINE\\Bench]\r\n\r\n";
  char line[128];
  for (long value = 0; value < values; ++value) {
    if (value % kValuesPerKey == 0) {
      if (value != 0) text += "\r\n";
      snprintf(line, sizeof(line), "[HKEY_LOCAL_MACHINE\\Bench\\k%05ld]\r\n", value / kValuesPerKey);
      text += line;
    }
    snprintf(line, sizeof(line), "\"v%07ld\"=\"device setting %07ld, as a stored text\"\r\n",
             value, value);
    text += line;
  }
  text += "\r\n";
  std::vector<unsigned char> bytes;
  bytes.reserve(2 + text.size() * 2);
  bytes.push_back(0xFF);
  bytes.push_back(0xFE);
  for (char c : text) {
    bytes.push_back(static_cast<unsigned char>(c));
    bytes.push_back(0);
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && written;
}

// True when the stand-in reads the store and finds its first value.
bool StoreLoads(const std::string& path) {
  RegistryTestingUseStore(path.c_str());
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Bench\\k00000", 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  status = RegQueryValueExW(key, u"v0000000", nullptr, &type, nullptr, &size);
  (void)RegCloseKey(key);
  RegistryTestingUseStore(nullptr);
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

// One program run, as the program makes it on the stand-in, on a store
// that does not hold its key yet: the stand-in skips a value written with
// the data it already has, so a store the program has run on would see no
// change at all. The store is put back (untimed) before each run.
void ProgramRun(benchmark::State& state, std::string path, std::string pristinePath) {
  std::vector<unsigned char> pristine;
  if (!ReadFile(pristinePath, &pristine)) {
    state.SkipWithError("the store can't be read");
    return;
  }
  for (auto _ : state) {
    if (!WriteFile(path, pristine)) {
      state.SkipWithError("the store can't be put back");
      return;
    }
    (void)unlink((path + ".log").c_str());
    auto start = std::chrono::steady_clock::now();
    RegistryTestingUseStore(path.c_str());  // a new process knows nothing yet
    {
      DeviceFactsApp app;
      (void)app.Init(/*instance=*/nullptr, /*commandLine=*/nullptr, /*showCommand=*/0);
    }
    int32_t status = RegistryTestingFold();  // what the exit does
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (status != ERROR_SUCCESS) {
      state.SkipWithError("the fold failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  RegistryTestingUseStore(nullptr);
}

// The limit: read the whole file, write it back through a temporary file,
// fsync it, rename it over the store, fsync the folder.
void ReadWriteLimit(benchmark::State& state, std::string path, std::string folder) {
  std::vector<unsigned char> buffer;
  std::string temporary = path + ".limit-tmp";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    off_t size = ok ? lseek(fd, 0, SEEK_END) : 0;
    if (ok) {
      buffer.resize(static_cast<size_t>(size));
      ok = pread(fd, buffer.data(), buffer.size(), 0) == static_cast<ssize_t>(size);
      close(fd);
    }
    int out = ok ? open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    ok = ok && out >= 0 && write(out, buffer.data(), buffer.size()) == static_cast<ssize_t>(size);
    ok = ok && fsync(out) == 0;
    if (out >= 0) close(out);
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    int dir = ok ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ok = ok && dir >= 0 && fsync(dir) == 0;
    if (dir >= 0) close(dir);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!ok) {
      state.SkipWithError("the read-and-write limit failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
}

}  // namespace

std::map<long, long long>& StoreFileBytes() {
  static std::map<long, long long> sizes;
  return sizes;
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
    // Fewer repetitions for the larger stores keep the run bounded.
    int repetitions = values >= 1000000 ? 3 : 5;
    std::string size = std::to_string(values);
    benchmark::RegisterBenchmark(("store/read-write-limit/" + size).c_str(), ReadWriteLimit, path,
                                 storeDir)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)->Iterations(values >= 100000 ? 3 : 20);
    benchmark::RegisterBenchmark(("store/program-run/" + size).c_str(), ProgramRun, path,
                                 pristine)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)->Iterations(values >= 100000 ? 3 : 20);
  }
}

InitAllocations CountInitWithStandIn(const std::string& storeDir) {
  std::string path = storeDir + "/alloc-count.reg";
  (void)MakeStore(path, 100);
  RegistryTestingUseStore(path.c_str());
  HeapCounts before = TestHeapCounts();
  {
    DeviceFactsApp app;
    (void)app.Init(nullptr, nullptr, 0);
  }
  HeapCounts after = TestHeapCounts();
  (void)RegistryTestingFold();
  RegistryTestingUseStore(nullptr);
  return InitAllocations{after.allocations - before.allocations,
                         after.allocatedBytes - before.allocatedBytes};
}
