// Shared pieces of the reliability tests (see ReliabilitySupport.h).

#include "tests/reliability/ReliabilitySupport.h"
#include "tests/common/RegistryWalk.h"
#include "tests/common/TestPlatform.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "testing/Registry.h"

namespace {

struct RootName {
  HKEY key;
  const char* name;
};
const RootName kRoots[] = {{HKEY_CLASSES_ROOT, "HKCR"},
                           {HKEY_CURRENT_USER, "HKCU"},
                           {HKEY_LOCAL_MACHINE, "HKLM"},
                           {HKEY_USERS, "HKU"}};

// Case-folded and printable: ASCII letters upper-cased, other units outside
// printable ASCII (and the value separator) escaped as \uXXXX. A key name
// holds no backslash, so paths keep theirs.
std::string Fold(const char16_t* units, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    char16_t unit = units[i];
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
    if (unit >= 0x20 && unit < 0x7F && unit != u'|') {
      out += static_cast<char>(unit);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
      out += escaped;
    }
  }
  return out;
}

std::string FoldUtf8(const std::string& text) {
  std::u16string units(text.begin(), text.end());  // ASCII names only
  return Fold(units.data(), units.size());
}

// Entries as DumpRegistry lists them, below the root named `root`.
struct EntryDump {
  std::string root;
  Dump* out;
  std::string Path(const RegistryWalkPath& path) const {
    std::string text = root;
    for (const std::u16string& name : path) text += "\\" + Fold(name.data(), name.size());
    return text;
  }
  void Key(const RegistryWalkPath& path) { (*out)[Path(path)] = "key"; }
  void Value(const RegistryWalkPath& path, const std::u16string& name, DWORD type,
             const std::vector<uint8_t>& data) {
    (*out)[Path(path) + "|" + Fold(name.data(), name.size())] = DataEntry(type, data);
  }
  LONG Unopened(const RegistryWalkPath&, const std::u16string&, LONG status) { return status; }
};

// Writes each unit low byte first whatever the host's byte order: "x" with its terminator gives 78
// 00 00 00.
std::vector<uint8_t> Utf16(const std::u16string& text, bool terminated) {
  std::vector<uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Creates the key when it is missing. A null `name` sets the key's default value, and the fixture
// passes an empty `subkey` to write to the root itself.
LONG SetValue(HKEY root, const char16_t* subkey, const char16_t* name, DWORD type,
              const std::vector<uint8_t>& bytes) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(root, reinterpret_cast<const WCHAR*>(subkey), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, reinterpret_cast<const WCHAR*>(name), 0, type, bytes.data(),
                          static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  return status;
}

}  // namespace

LONG DumpRegistry(Dump* out) {
  out->clear();
  for (const RootName& root : kRoots) {
    EntryDump dump = {root.name, out};
    LONG status = WalkKey(root.key, dump);
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

LONG DumpStoreFile(const std::string& path, Dump* out) {
  TestRegistryUseStore(path.c_str());
  return DumpRegistry(out);
}

namespace {
int NoLock(int, bool) {
  return 0;
}
}  // namespace

UnlockedStore::UnlockedStore(const std::string& path) : ops_(RegistryDefaultFileOps()) {
  ops_.lock = NoLock;
  TestRegistrySetFileOps(&ops_);
  TestRegistryUseStore(path.c_str());
}

UnlockedStore::~UnlockedStore() {
  TestRegistryUseStore(nullptr);
  TestRegistrySetFileOps(nullptr);
}

std::string KeyEntry(const std::string& path) {
  return FoldUtf8(path);
}

// The separator is added after folding, because Fold would escape it. "HKLM\Wrenfield" and "Other"
// give "HKLM\WRENFIELD|OTHER"; a default value has an empty name and ends at the bar.
std::string ValueEntry(const std::string& keyPath, const std::string& name) {
  return FoldUtf8(keyPath) + "|" + FoldUtf8(name);
}

// A REG_DWORD of 42 becomes "4:2a,00,00,00", and empty data leaves just the type and colon. The
// buffer holds exactly a comma, two digits and the terminator.
std::string DataEntry(DWORD type, const std::vector<uint8_t>& bytes) {
  std::string out = std::to_string(type) + ":";
  for (size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    snprintf(hex, sizeof hex, "%s%02x", i == 0 ? "" : ",", bytes[i]);
    out += hex;
  }
  return out;
}

std::string TextEntry(const std::string& text) {
  return DataEntry(REG_SZ, Utf16(std::u16string(text.begin(), text.end()), true));
}

std::string PublishedText(const char* deviceString) {
  return TextEntry(OnCePlatform() ? deviceString : "");
}

// Names must be spelled as the dump spells them, already folded; unknown ones are ignored.
// Removing a key's entry leaves the entries of its values and subkeys.
Dump Without(const Dump& dump, const std::vector<std::string>& names) {
  Dump rest = dump;
  for (const std::string& name : names) rest.erase(name);
  return rest;
}

std::string Describe(const Dump& dump) {
  std::string text;
  for (const auto& [name, data] : dump) text += name + " = " + data + "\n";
  return text;
}

const char* const kOemInfo = "Acme Pocket 3000";
const char* const kPlatformType = "PocketPC";
const char* const kSysVer = "4.20";
// Repeats the three strings above, so a change to one has to be made in both places.
const std::vector<std::string> kDeviceEnvironment = {"WRENFIELD_OEM_INFO=Acme Pocket 3000",
                                                     "WRENFIELD_PLATFORM_TYPE=PocketPC",
                                                     "WRENFIELD_OS_VERSION=4.20"};

std::string WriteFixtureStore(const std::string& path) {
  (void)unlink(path.c_str());
  (void)unlink((path + ".log").c_str());
  TestRegistryUseStore(path.c_str());
  const std::vector<uint8_t> dword = {0x2a, 0, 0, 0};
  const std::vector<uint8_t> binary = {0x00, 0xff, 0x10, 0x80};
  const std::vector<uint8_t> multi = Utf16(std::u16string(u"one\0two\0\0", 9), false);
  LONG statuses[] = {
      SetValue(HKEY_LOCAL_MACHINE, u"Wrenfield", nullptr, REG_SZ, Utf16(u"keep-default", true)),
      SetValue(HKEY_LOCAL_MACHINE, u"Wrenfield", u"Other", REG_SZ, Utf16(u"keep", true)),
      SetValue(HKEY_LOCAL_MACHINE, u"", u"RootSentinel", REG_SZ, Utf16(u"x", true)),
      SetValue(HKEY_LOCAL_MACHINE, u"Software\\Vendor", u"Count", REG_DWORD, dword),
      SetValue(HKEY_LOCAL_MACHINE, u"Software\\Vendor", u"Blob", REG_BINARY, binary),
      SetValue(HKEY_LOCAL_MACHINE, u"Software\\Vendor", u"Names", REG_MULTI_SZ, multi),
      TestRegistryFold(),
  };
  for (LONG status : statuses) {
    if (status != ERROR_SUCCESS) return std::string();
  }
  TestRegistryUseStore(nullptr);
  (void)unlink((path + ".lock").c_str());
  return ReadWholeFile(path);
}

// A file that can't be examined gives the default state, so two missing files compare equal. The
// inode tells a file replaced by another from one left alone, even when the bytes match.
FileState ReadFileState(const std::string& path) {
  FileState state;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.bytes = ReadWholeFile(path);
  state.inode = info.st_ino;
  state.mtimeSeconds = info.st_mtim.tv_sec;
  state.mtimeNanoseconds = info.st_mtim.tv_nsec;
  return state;
}

// A missing file reads as empty, just like an empty one; ReadFileState tells them apart.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir gives no fixed order, so sorting makes listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> StrayFiles(const std::string& folder, const std::string& storeName,
                                    const std::vector<std::string>& expected) {
  std::vector<std::string> stray;
  for (const std::string& name : ListFolder(folder)) {
    if (name == storeName || name == storeName + ".log" || name == storeName + ".lock") continue;
    if (std::find(expected.begin(), expected.end(), name) != expected.end()) continue;
    stray.push_back(name);
  }
  return stray;
}

TempFolder::TempFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "wrenfield-reliability-XXXXXX").string();
  // mkdtemp fills in the X's in place, so `pattern` then holds the real name. On failure path_
  // stays empty, and the destructor removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

HeapReport ReadHeapReport(const std::string& path) {
  HeapReport report;
  std::istringstream in(ReadWholeFile(path));
  std::string name;
  uint64_t value = 0;
  int seen = 0;
  while (in >> name >> value) {
    if (name == "allocations") report.allocations = value, seen |= 1;
    if (name == "faults") report.faults = value, seen |= 2;
    if (name == "liveBlocks") report.liveBlocks = value, seen |= 4;
    if (name == "liveBytes") report.liveBytes = value, seen |= 8;
    if (name == "openHandles") report.openHandles = value, report.hasOpenHandles = true;
  }
  // Each required line sets its own bit, and 1 + 2 + 4 + 8 = 15, so a repeated line can't stand in
  // for a missing one. openHandles is optional and has its own flag. A missing file sets no bits.
  report.read = seen == 15;
  return report;
}
