// Shared pieces of the reliability tests: a canonical dump of the registry,
// the fixture store, file identities, and child processes with a bounded
// life and a heap report.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include "platform/host/registry/FileOps.h"
#include "testing/Registry.h"
#include "tests/common/ChildProcess.h"

// ---- Canonical dump --------------------------------------------------------

// The whole registry as a sorted map. Key and value names are case-folded;
// a key is the entry "ROOT\PATH" -> "key", a value the entry
// "ROOT\PATH|NAME" -> "<type>:<hex bytes>". Compared whole, so a lost,
// misrouted or re-encoded value can't hide.
using Dump = std::map<std::string, std::string>;

// The registry of this process as it is now, through RegEnumKeyExW and
// RegEnumValueW. Returns the first status other than ERROR_SUCCESS and
// ERROR_NO_MORE_ITEMS (the dump then holds what was read).
LONG DumpRegistry(Dump* out);
// Forgets what this process holds, loads `path` and dumps it.
LONG DumpStoreFile(const std::string& path, Dump* out);

// While it lives, this process reads `path` afresh through a file layer that
// takes no lock: for a caller that holds the store's lock itself, or a
// reader that must not wait. What the process holds is forgotten after.
class UnlockedStore {
 public:
  explicit UnlockedStore(const std::string& path);
  ~UnlockedStore();
  UnlockedStore(const UnlockedStore&) = delete;
  UnlockedStore& operator=(const UnlockedStore&) = delete;

 private:
  RegistryFileOps ops_;
};

// Entry names and data, as DumpRegistry writes them. `path` is UTF-8, its
// root spelled as HKLM, HKCU, HKCR or HKU.
std::string KeyEntry(const std::string& path);
std::string ValueEntry(const std::string& keyPath, const std::string& name);
std::string DataEntry(DWORD type, const std::vector<uint8_t>& bytes);
// REG_SZ of `text` (UTF-8, ASCII in practice) and its terminator.
std::string TextEntry(const std::string& text);
// TextEntry of a device string as the current platform publishes it: the
// string on CE, the empty text on the desktop.
std::string PublishedText(const char* deviceString);
// The dump without the entries whose names `names` lists.
Dump Without(const Dump& dump, const std::vector<std::string>& names);
// One line per entry, for failure messages.
std::string Describe(const Dump& dump);

// ---- The fixture store -----------------------------------------------------

// HKLM\Wrenfield with @="keep-default" and "Other"="keep"; HKLM's own
// "RootSentinel"="x"; HKLM\Software\Vendor with a dword, a binary and a
// multi-string value. Written at `path` through the stand-in and folded, so
// the file is a plain store without a log. Returns its bytes.
std::string WriteFixtureStore(const std::string& path);
// The program's three values as the emulated device (kDeviceEnvironment) makes them.
// The desktop answers neither device string: there both read as empty text
// (PublishedText).
extern const char* const kOemInfo;
extern const char* const kPlatformType;
extern const char* const kSysVer;
extern const std::vector<std::string> kDeviceEnvironment;

// ---- Files -----------------------------------------------------------------

struct FileState {
  bool exists = false;
  std::string bytes;
  ino_t inode = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanoseconds = 0;
  bool operator==(const FileState& other) const {
    return exists == other.exists && bytes == other.bytes && inode == other.inode &&
           mtimeSeconds == other.mtimeSeconds && mtimeNanoseconds == other.mtimeNanoseconds;
  }
};
FileState ReadFileState(const std::string& path);
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// The names in `folder`, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// Names in `folder` that are neither `store`'s own files (the store, its
// .log and .lock) nor in `expected`: a temporary file left behind shows here.
std::vector<std::string> StrayFiles(const std::string& folder, const std::string& storeName,
                                    const std::vector<std::string>& expected = {});

// A fresh folder under the temporary directory, removed with its contents.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// ---- Child processes (started through tests/common/ChildProcess.h) --------

// What a child's heap report (WRENFIELD_HEAP_REPORT) says.
struct HeapReport {
  bool read = false;  // the file existed and held every line
  uint64_t allocations = 0;
  uint64_t faults = 0;
  uint64_t liveBlocks = 0;
  uint64_t liveBytes = 0;
  bool hasOpenHandles = false;
  uint64_t openHandles = 0;
};
HeapReport ReadHeapReport(const std::string& path);
