// Hostile stores beyond the corrupt-file table of RegistryCorruptTest: huge
// values, deep keys, things that are not regular files, files and folders
// the process may not touch, a disk that fills during a save, and every
// truncation and single-byte corruption of a real export.

#include "RegistryTestSupport.h"

#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"
#include "testing/Heap.h"
#include "tests/common/FileFaults.h"
#include "tests/common/TestPlatform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Header() {
  return "Windows Registry Editor Version 5.00\n\n";
}

// ASCII text as UTF-16LE, quickly, for large files.
std::string AsciiUtf16(const std::string& text) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) bytes[2 * i] = text[i];
  return bytes;
}

std::string Crlf(const std::string& lines) {
  std::string out;
  out.reserve(lines.size() + lines.size() / 8);
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string BigRegFile(const std::string& lines) {
  return std::string("\xFF\xFE", 2) + AsciiUtf16(Crlf(lines));
}

LONG StoreStatus() {
  DWORD size = 0;
  return RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("no such value"), nullptr, nullptr, nullptr,
                          &size);
}

std::vector<BYTE> Query(const WCHAR* subkey, const WCHAR* name, DWORD* type) {
  HKEY key = nullptr;
  std::vector<BYTE> data;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return data;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size + 2);
    DWORD room = static_cast<DWORD>(data.size());
    if (RegQueryValueExW(key, name, nullptr, type, data.data(), &room) == ERROR_SUCCESS) {
      data.resize(room);
    } else {
      data.clear();
    }
  }
  RegCloseKey(key);
  return data;
}

using RegistryHostile = StoreTest;

// A 10 MB REG_SZ on one line and a 4 MB binary value over 50,000
// continuation lines load, survive a save, and cost at most 8 times the
// file's size in memory.
TEST_F(RegistryHostile, HugeValuesLoadAndRoundTripInBoundedMemory) {
  struct Case {
    const char* name;
    std::string file;
    DWORD type;
    size_t dataSize;
  };
  std::string text(10 * 1000 * 1000, 'x');
  for (size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
  std::string hex;
  hex.reserve(4 * 1000 * 1000 * 3 + 100000 * 4);
  static const char kDigits[] = "0123456789abcdef";
  constexpr size_t kBytes = 4000000;
  for (size_t i = 0; i < kBytes; ++i) {
    unsigned byte = static_cast<unsigned>((i * 31) & 0xFF);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
    if (i + 1 < kBytes) hex += (i % 80 == 79) ? ",\\\n  " : ",";
  }
  const Case cases[] = {
      {"a 10 MB REG_SZ line",
       BigRegFile(Header() + "[HKEY_LOCAL_MACHINE\\Big]\n\"v\"=\"" + text + "\"\n"), REG_SZ,
       text.size() * 2 + 2},
      {"a 4 MB binary value over 50,000 lines",
       BigRegFile(Header() + "[HKEY_LOCAL_MACHINE\\Big]\n\"v\"=hex:" + hex + "\n"), REG_BINARY,
       kBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, c.file);
    Reload();
    HeapCounts before = TestHeapCounts();
    ASSERT_EQ(StoreStatus(), ERROR_FILE_NOT_FOUND);
    DWORD type = 0;
    std::vector<BYTE> loaded = Query(WSTR("Big"), WSTR("v"), &type);
    ASSERT_EQ(loaded.size(), c.dataSize);
    EXPECT_EQ(type, c.type);
    // A change elsewhere makes the next fold rewrite the whole store.
    const BYTE one[1] = {1};
    ASSERT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("other"), 0, REG_BINARY, one, 1),
              ERROR_SUCCESS);
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    HeapCounts after = TestHeapCounts();
    EXPECT_LE(after.peakBytes - before.liveBytes, 8 * c.file.size())
        << "peak " << after.peakBytes << " for a file of " << c.file.size();
    Reload();
    EXPECT_EQ(Query(WSTR("Big"), WSTR("v"), &type), loaded);
    EXPECT_EQ(type, c.type);
  }
}

// The depth limit of the store holds at the call too, so nothing the calls
// make can become a store that does not load again.
TEST_F(RegistryHostile, KeysDeeperThan512LevelsAreRefusedAtTheCall) {
  // The desktop's limit, the deepest the store holds (CE stops at 16 levels,
  // tested with CE's rules).
  ScopedPlatform desktop(HostPlatform::kDesktop);
  std::string deep;
  for (int i = 0; i < 500; ++i) deep += (i == 0 ? "" : "\\") + std::string("d");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(deep).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  struct Case {
    const char* name;
    int levels;  // below the 500-level key
    LONG status;
  };
  const Case cases[] = {{"to 512 levels", 12, ERROR_SUCCESS},
                        {"to 513 levels", 13, ERROR_INVALID_PARAMETER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string more;
    for (int i = 0; i < c.levels; ++i) more += (i == 0 ? "" : "\\") + std::string("e");
    HKEY child = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef));
    EXPECT_EQ(RegCreateKeyExW(key, Wide(more).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &child, nullptr),
              c.status);
    if (c.status == ERROR_SUCCESS) {
      RegCloseKey(child);
    } else {
      EXPECT_EQ(child, nullptr);
    }
  }
  RegCloseKey(key);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  Reload();
  EXPECT_EQ(StoreStatus(), ERROR_FILE_NOT_FOUND) << "the deepest store the calls make loads";
}

// A folder, a FIFO or a link to a device where the store should be: refused
// without blocking or reading forever, and nothing is made beside a
// device.
TEST_F(RegistryHostile, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  };
  const Case cases[] = {
      {"a folder", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"a symlink to /dev/zero",
       [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
  };
  bool devZeroLockBefore = Exists("/dev/zero.lock");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAll(storePath);
    (void)unlink((storePath + ".lock").c_str());
    c.make(storePath);
    Reload();
    alarm(20);  // a blocking open or an endless read fails the run
    CapturedStderr captured;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("a"), 0, KEY_READ, &key),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("a"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    alarm(0);
    std::string message = captured.Text();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find(storePath), std::string::npos) << message;
  }
  EXPECT_EQ(Exists("/dev/zero.lock"), devZeroLockBefore) << "a lock file was made in /dev";
}

// A regular file that is no store (a password file named by mistake, or a
// link to one) is refused as corrupt, and nothing is made beside it: no
// lock, no log, no temporary file.
TEST_F(RegistryHostile, NothingIsMadeBesideAFileThatIsNoStore) {
  std::string other = folder + "/etc";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  const std::string passwd = "root:x:0:0:root:/root:/bin/bash\nuser:x:1000:1000::/home/user:\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool linked;  // the store path is a link to the file in `other`
  };
  std::string longText(9000, 'x');
  const Case cases[] = {
      {"a password file", passwd, false},
      {"a link to a password file", passwd, true},
      {"a long text file", longText, false},
      {"an empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& path : {storePath, other + "/passwd"}) {
      RemoveAll(path);
      RemoveAll(path + ".lock");
    }
    std::string file = c.linked ? other + "/passwd" : storePath;
    WriteFile(file, c.bytes);
    if (c.linked) {
      ASSERT_EQ(symlink(file.c_str(), storePath.c_str()), 0);
    }
    std::string before = ListFolder(folder) + " | " + ListFolder(other);
    Reload();
    CapturedStderr captured;
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("a"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_REGISTRY_CORRUPT);
    const BYTE one[1] = {1};
    EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), 0, REG_BINARY, one, 1),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_REGISTRY_CORRUPT);
    std::string message = captured.Text();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find(file), std::string::npos) << message;
    EXPECT_EQ(ListFolder(folder) + " | " + ListFolder(other), before);
    EXPECT_EQ(ReadFile(file), c.bytes);
  }
}

// The log has the store's bound: one past what the tree can index (or
// whose buffer can't be had) is refused before it is read, said with its
// name and size.
TEST_F(RegistryHostile, ALogTooLargeToReadIsSaidWithItsName) {
  const BYTE one[1] = {1};
  ASSERT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), 0, REG_BINARY, one, 1), ERROR_SUCCESS);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  for (uint64_t size : {5ull << 30, 5ull << 29}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    // Sparse: no disk is used.
    int fd = open((storePath + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
    Reload();
    CapturedStderr captured;
    DWORD length = 0;
    EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), nullptr, nullptr, nullptr, &length),
              ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(captured.Text(), "wrenfield registry: " + storePath +
                                   ".log: too large to read into memory (" + std::to_string(size) +
                                   " bytes)\n");
  }
  (void)unlink((storePath + ".log").c_str());
  Reload();
}

std::string Statuses(const std::string& storePath, bool countLines) {
  TestRegistryUseStore(storePath.c_str());
  CapturedStderr captured;
  HKEY key = nullptr;
  LONG open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("a"), 0, KEY_READ, &key);
  if (open == ERROR_SUCCESS) RegCloseKey(key);
  const BYTE one[1] = {1};
  LONG set = RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), 0, REG_BINARY, one, 1);
  LONG create = RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("b"), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr);
  if (create == ERROR_SUCCESS) RegCloseKey(key);
  std::string message = captured.Text();
  std::string result = "open " + std::to_string(open) + ", set " + std::to_string(set) +
                       ", create " + std::to_string(create);
  if (countLines) {
    result += ", lines " + std::to_string(std::count(message.begin(), message.end(), '\n'));
    result += message.find(storePath) != std::string::npos ? ", names the file" : "";
  }
  return result;
}

std::string StatusesWithLines(const std::string& f) {
  return Statuses(f + "/registry.reg", true);
}

TEST_F(RegistryHostile, AnUnreadableStoreAndAReadOnlyFolderAsAnotherUser) {
  const std::string store = RegFile(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"x\"=hex:01\n\n");
  struct Case {
    const char* name;
    mode_t fileMode;
    mode_t folderMode;
    const char* expected;
  };
  // The test's own folder lets the other user through to the one below.
  ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
  const Case cases[] = {
      {"mode 000", 0, 0700, "open 5, set 5, create 5, lines 1, names the file"},
      // Reads work; writes are refused and nothing is written.
      {"read-only folder", 0644, 0555, "open 0, set 5, create 5, lines 1, names the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string place = folder + "/place";
    RemoveAll(place);
    ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
    std::string path = place + "/registry.reg";
    WriteFile(path, store);
    ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(place.c_str(), c.folderMode), 0);
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    std::string result = AsNobody(place, StatusesWithLines);
    if (result == "skip") GTEST_SKIP() << "running as root, and the user nobody can't be had";
    EXPECT_EQ(result, c.expected);
    ASSERT_EQ(chmod(place.c_str(), 0700), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(path), store);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (c.folderMode == 0555) {
      EXPECT_EQ(ListFolder(place), "registry.reg");
    }
  }
}

// The file layer writes at most 4 KB at a time, and the k-th write fails
// with ENOSPC (only it, or it and every later one: the disk stays full),
// for every k of a fold and of a large log record.
ssize_t ShortWrite(int fd, const void* buffer, size_t size) {
  return RegistryDefaultFileOps().write(fd, buffer, size < 4096 ? size : 4096);
}

TEST_F(RegistryHostile, ADiskThatFillsAtAnyWriteOfASaveLosesNothing) {
  std::string hex;
  for (int i = 0; i < 20000; ++i) hex += (i == 0 ? "" : ",") + std::string("cd");
  const std::string store =
      RegFile(Header() + "[HKEY_LOCAL_MACHINE\\W]\n\"old\"=hex:" + hex + "\n\n");
  static RegistryFileOps ops = RegistryDefaultFileOps();
  ops.write = ShortWrite;
  const FaultKinds diskFull = {
      {"write fails, disk full", &kWriteDiskFull, false},
      {"write fails from then on, disk full", &kWriteDiskFull, true},
  };
  struct Case {
    const char* name;
    bool fold;  // else a log record of 36 KB (the store stays larger)
  };
  const Case cases[] = {{"the fold", true}, {"a log record", false}};
  // Warm up: the handle table has its room before any run's leak baseline.
  WriteFile(storePath, store);
  Reload();
  (void)Dump(HKEY_LOCAL_MACHINE, WSTR(""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FaultSweepResult> results = SweepFaults(diskFull, [&](FaultRun& run) {
      TestRegistryUseStore(nullptr);
      (void)unlink((storePath + ".log").c_str());
      WriteFile(storePath, store);
      Reload();
      run.CountLeaksFromHere();
      SpendFirstFlushPoint();  // a log record stays in the log past a flush point
      const std::string stored = ReadFile(storePath);
      const BYTE small[1] = {7};
      if (c.fold) {
        ASSERT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), 0, REG_BINARY, small, 1),
                  ERROR_SUCCESS);
      }
      std::string log = ReadFile(storePath + ".log");
      std::string before = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
      std::vector<BYTE> large(6000, 0x5a);
      TestRegistrySetFileOps(&ops);
      CapturedStderr captured;
      LONG status = run.Armed([&] {
        return c.fold ? TestRegistryFold()
                      : RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("large"), 0, REG_BINARY,
                                       large.data(), static_cast<DWORD>(large.size()));
      });
      TestRegistrySetFileOps(nullptr);
      if (!run.Faulted()) {
        EXPECT_EQ(status, ERROR_SUCCESS);
      } else {
        EXPECT_EQ(status, ERROR_DISK_FULL);
        std::string message = captured.Text();
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
        EXPECT_EQ(ReadFile(storePath), stored);
        EXPECT_EQ(ReadFile(storePath + ".log"), log) << "the log is as it was";
        EXPECT_EQ(ListFolder(folder).find(".registry.reg."), std::string::npos)
            << ListFolder(folder);
        Reload();
        EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("")), before);
      }
      Reload();  // what the process holds is dropped, for the leak check
    });
    for (const FaultSweepResult& result : results) {
      EXPECT_GE(result.points, 2u) << result.kind.name << ": the save was made in one write";
    }
  }
}

// A real export truncated at every offset, and each byte set to 0x00,
// to 0xFF and flipped in its low bit. Each result is accepted and survives
// a save (and a save that copies the sections it may copy holds the same
// tree), or is refused under the corrupt-store rule with the file
// unchanged.
std::string Serialized(const std::string& bytes, ParseMode mode, bool* accepted) {
  UnitBuffer units;
  uint32_t body = 0;
  ParseError error;
  *accepted = false;
  ParseStatus status = DecodeRegFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     &units, &body, &error);
  if (status != ParseStatus::Ok) return "";
  reg::Tree tree;
  if (!InitTree(&tree)) return "";
  status = ParseRegBody(units.Data(), body, units.Count(), 2, mode, &tree, &error);
  ByteBuffer out;
  bool written = status == ParseStatus::Ok && AppendStore(tree, &out);
  FreeTree(&tree);
  *accepted = status == ParseStatus::Ok;
  return written ? std::string(reinterpret_cast<const char*>(out.Data()), out.Count()) : "";
}

TEST_F(RegistryHostile, EveryTruncationAndByteCorruptionOfARealExport) {
  const std::string original = ReadFile(std::string(WRENFIELD_REGISTRY_DATA) + "/wine-export.reg");
  ASSERT_GT(original.size(), 1000u);
  std::vector<std::string> variants;
  for (size_t size = 0; size < original.size(); ++size)
    variants.push_back(original.substr(0, size));
  for (size_t at = 0; at < original.size(); ++at) {
    for (int kind = 0; kind < 3; ++kind) {
      std::string bytes = original;
      char& byte = bytes[at];
      char changed = kind == 0 ? '\0' : kind == 1 ? '\xFF' : static_cast<char>(byte ^ 1);
      if (changed == byte) continue;  // the same file
      byte = changed;
      variants.push_back(bytes);
    }
  }
  // The files go to memory (tmpfs) when it is there: 22,000 rewrites of
  // a file on a journaling disk cost more than everything else here.
  std::string place = folder;
  char memory[] = "/dev/shm/wrenfield-d2-XXXXXX";
  if (mkdtemp(memory) != nullptr) place = memory;
  storePath = place + "/registry.reg";
  long accepted = 0, rejected = 0;
  CapturedStderr captured;
  for (size_t i = 0; i < variants.size(); ++i) {
    const std::string& bytes = variants[i];
    SCOPED_TRACE("variant " + std::to_string(i));
    WriteFile(storePath, bytes);
    Reload();
    LONG status = StoreStatus();
    if (status == ERROR_REGISTRY_CORRUPT) {
      // (That every other call fails too is the corrupt-store table's.)
      ++rejected;
      ASSERT_EQ(ReadFile(storePath), bytes);
      continue;
    }
    ASSERT_EQ(status, ERROR_FILE_NOT_FOUND);
    ++accepted;
    // What loads comes back out the same after a save and a load.
    bool parsed = false;
    std::string saved = Serialized(bytes, ParseMode::Store, &parsed);
    ASSERT_TRUE(parsed);
    bool reparsed = false;
    EXPECT_EQ(Serialized(saved, ParseMode::Store, &reparsed), saved);
    EXPECT_TRUE(reparsed);
    // The loader keeps sections whose lines it finds laid out as the
    // writer lays them out and copies them at the next save, in the order
    // they were listed: what that save holds loads as the same tree.
    bool kept = false;
    std::string copied = Serialized(bytes, ParseMode::StorePending, &kept);
    EXPECT_TRUE(kept);
    bool recopied = false;
    EXPECT_EQ(Serialized(copied, ParseMode::Store, &recopied), saved);
    EXPECT_TRUE(recopied);
  }
  std::string messages = captured.Text();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), rejected)
      << "one line per refused load";
  EXPECT_EQ(ListFolder(place), "registry.reg") << "nothing written beside a refused store";
  TestRegistryUseStore(nullptr);
  if (place != folder) RemoveAll(place);
  storePath = folder + "/registry.reg";
  printf("systematic corruption: %zu variants, %ld accepted and round-tripped, %ld refused\n",
         variants.size(), accepted, rejected);
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
}

}  // namespace
