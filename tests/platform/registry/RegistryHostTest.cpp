// The stand-in's own registry promises: the store's format both ways,
// persistence and the change log, several processes, corrupt stores,
// permissions and links, and the wrenfield-reg tool.

#include "RegistryTestSupport.h"

#include "platform/host/registry/RegistryExport.h"

#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr LONG kCorruptStore = ERROR_REGISTRY_CORRUPT;  // the code chosen: 1015
static_assert(kCorruptStore == 1015, "the corrupt-store code is pinned");

std::string Header() {
  return "Windows Registry Editor Version 5.00\n\n";
}

HKEY CreateKey(HKEY root, const WCHAR* subkey) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

LONG SetBytes(HKEY key, const WCHAR* name, DWORD type, const std::string& bytes) {
  return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size()));
}

// A store big enough that small changes stay in the log for a while, even
// past a flush point (it is over the log's 64 KiB floor).
void WriteLargeStore(const std::string& path) {
  std::string hex;
  for (int i = 0; i < 12000; ++i) hex += (i == 0 ? "" : ",") + std::string("ab");
  WriteFile(path, RegFile(Header() + "[HKEY_LOCAL_MACHINE\\Big]\n\"Blob\"=hex:" + hex + "\n\n"));
}

struct stat StatOf(const std::string& path) {
  struct stat info = {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

using RegistryStore = StoreTest;

// How a child of RunChild ends: through exit, so the store's exit fold
// runs, or through _exit, leaving its changes as a killed process would.
enum class ChildEnd { Exit, Abandon };

// Runs `body` (answering a registry status) in a forked child and expects
// the child to end with ERROR_SUCCESS.
template <typename Body>
void RunChild(ChildEnd end, Body body) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);
    int code = body() == ERROR_SUCCESS ? 0 : 1;
    if (end == ChildEnd::Exit) exit(code);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(RegistryStore, NothingIsCreatedBeforeTheFirstWrite) {
  std::string nested = folder + "/state/wrenfield";
  storePath = nested + "/registry.reg";
  Reload();
  mode_t previous = umask(022);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software"), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(folder + "/state"));
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  // The change waits in the log until a flush point; closing the key is
  // one, and beside no store it folds the log into a new store.
  EXPECT_FALSE(Exists(storePath));
  EXPECT_TRUE(Exists(storePath + ".log"));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(storePath + ".log"));
  umask(previous);
  // Each new folder 0700, the store 0666 less the umask.
  EXPECT_EQ(StatOf(folder + "/state").st_mode & 0777, 0700u);
  EXPECT_EQ(StatOf(nested).st_mode & 0777, 0700u);
  EXPECT_EQ(StatOf(storePath).st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFile(storePath),
            RegFile(Header() + "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\Wrenfield]\n\n"));
}

TEST_F(RegistryStore, EveryTypeIsWrittenInTheExportLayoutAndReadBack) {
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Fmt"));
  auto utf16 = [](const std::string& utf8) { return Utf16Le(utf8) + std::string(2, '\0'); };
  std::string binary;
  for (int i = 0; i < 30; ++i) binary.push_back(static_cast<char>(i));
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  };
  const Case cases[] = {
      {"", REG_SZ, utf16("default")},
      {"Big", REG_DWORD_BIG_ENDIAN, "\x12\x34\x56\x78"},
      {"Binary", REG_BINARY, binary},
      {"Dword", REG_DWORD, "\x78\x56\x34\x12"},
      {"Empty", REG_SZ, utf16("")},
      {"Lines", REG_SZ, utf16("a\r\nb")},
      {"Multi", REG_MULTI_SZ, utf16("a") + utf16("b") + std::string(2, '\0')},
      {"Name \"quoted\" \\ \r\n", REG_DWORD, std::string("\x01\0\0\0", 4)},
      {"No data", REG_SZ, ""},
      {"Odd", REG_SZ, std::string("a\0b", 3)},
      {"Qword", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {"Short dword", REG_DWORD, "\x01\x02\x03"},
      {"Surrogate", REG_SZ, utf16("\xF0\x9F\x98\x80")},
      {"Text", REG_SZ, utf16("a \"q\" \\ b")},
      {"Type", 0x12345, "\xab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetBytes(key, Wide(c.name).c_str(), c.type, c.bytes), ERROR_SUCCESS);
  }
  RegCloseKey(key);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  EXPECT_EQ(
      ReadFile(storePath),
      RegFile(
          Header() +
          "[HKEY_LOCAL_MACHINE]\n\n"
          "[HKEY_LOCAL_MACHINE\\Fmt]\n"
          "@=\"default\"\n"
          "\"Big\"=hex(5):12,34,56,78\n"
          "\"Binary\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
          "  16,17,18,19,1a,1b,1c,1d\n"
          "\"Dword\"=dword:12345678\n"
          "\"Empty\"=\"\"\n"
          "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\n"
          "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
          "\"Name \\\"quoted\\\" \\\\ \\r\\n\"=dword:00000001\n"
          "\"No data\"=hex(1):\n"
          "\"Odd\"=hex(1):61,00,62\n"
          "\"Qword\"=hex(b):01,02,03,04,05,06,07,08\n"
          "\"Short dword\"=hex(4):01,02,03\n"
          "\"Surrogate\"=\"\xF0\x9F\x98\x80\"\n"
          "\"Text\"=\"a \\\"q\\\" \\\\ b\"\n"
          "\"Type\"=hex(12345):ab\n\n"));
  // Read back from the file alone: the same bytes and types.
  Reload();
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Fmt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> buffer(c.bytes.size() + 8, 0xCC);
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD type = 0xdeadbeef;
    ASSERT_EQ(RegQueryValueExW(key, Wide(c.name).c_str(), nullptr, &type, buffer.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    size_t stored = c.bytes.size();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), stored), c.bytes);
  }
  RegCloseKey(key);
}

// The export of Wine's `reg export`, byte for byte: a REG_SZ with a line
// break too, which Wine writes as "line1\r\nline2" and the stand-in reads
// back and writes the same way.
std::string ExpectedReexport() {
  return ReadFile(std::string(WRENFIELD_REGISTRY_DATA) + "/wine-export.reg");
}

TEST_F(RegistryStore, AWineExportServesAsTheStoreAndComesBackOut) {
  std::string fixture = ReadFile(std::string(WRENFIELD_REGISTRY_DATA) + "/wine-export.reg");
  ASSERT_FALSE(fixture.empty());
  WriteFile(storePath, fixture);
  std::string before = Dump(HKEY_CURRENT_USER, WSTR("Software\\WrenfieldExport"));
  EXPECT_NE(before.find("\"Line break\" 1:6c0069006e00650031000d000a006c0069006e00650032000000"),
            std::string::npos);
  std::string exported = folder + "/export.reg";
  ASSERT_EQ(
      RegistryExportKey(HKEY_CURRENT_USER, WSTR("Software\\WrenfieldExport"), exported.c_str()),
      ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(exported), ExpectedReexport());
  // A change elsewhere rewrites the store; the imported tree is unchanged.
  HKEY other = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Other"));
  RegCloseKey(other);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  EXPECT_NE(ReadFile(storePath), fixture);
  Reload();
  EXPECT_EQ(Dump(HKEY_CURRENT_USER, WSTR("Software\\WrenfieldExport")), before);
  ASSERT_EQ(
      RegistryExportKey(HKEY_CURRENT_USER, WSTR("Software\\WrenfieldExport"), exported.c_str()),
      ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(exported), ExpectedReexport());
}

TEST_F(RegistryStore, NamesThatWouldBreakTheFormatAreCarriedOrRefused) {
  // A key name with a line break can't be written in a key line: refused.
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("a]\r\n[HKEY_LOCAL_MACHINE\\Injected"), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key, nullptr);
  // A bracket is carried: the key line ends at its last ].
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("a]b]"));
  // A value name with quotes and a line break is escaped.
  const Text name = WSTR("v\"=\"x\"\r\n\"w");
  const BYTE data[2] = {1, 2};
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data, 2), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key, WSTR("data"), REG_SZ,
                     Utf16Le("x\"\r\n[HKEY_LOCAL_MACHINE\\Injected]") + std::string(2, '\0')),
            ERROR_SUCCESS);
  RegCloseKey(key);
  std::string before = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  Reload();
  EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("")), before);
  EXPECT_EQ(before.find("Injected]\n"), std::string::npos);
  EXPECT_NE(before.find("[\\a]b]]"), std::string::npos);
  // Nothing the names held became a key or a value of its own.
  HKEY probe = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Injected"), 0, KEY_READ, &probe),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("a]b]"), 0, KEY_READ, &probe), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(probe, WSTR("w"), nullptr, nullptr, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(probe, name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(probe);
  // Names never become paths: the folder holds the store and its lock only.
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, WSTR("..\\a/b\\\x1b[2J")));
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  EXPECT_EQ(ListFolder(folder), "registry.reg registry.reg.lock");
}

TEST_F(RegistryStore, ChangesGoToTheLogAndTheStoreAloneHoldsThemAfterExit) {
  WriteLargeStore(storePath);
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("first"), REG_BINARY, "\x03"), ERROR_SUCCESS);
  RegCloseKey(key);
  // The first flush point of a process rewrites even a large store: a
  // program that makes its changes and ends does one rewrite, no log flush.
  EXPECT_FALSE(Exists(storePath + ".log"));
  EXPECT_NE(ReadFile(storePath).find(Utf16Le("\"first\"=hex:03")), std::string::npos);
  std::string large = ReadFile(storePath);
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("v"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  RegCloseKey(key);
  // Past a later close the change is durable and visible, in the log: the
  // store is not rewritten.
  EXPECT_EQ(ReadFile(storePath), large);
  EXPECT_TRUE(Exists(storePath + ".log"));
  std::string expected = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
  {
    // The log names the store the first close wrote as its base, so it
    // applies without a word.
    CapturedStderr captured;
    Reload();
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("")), expected);
    EXPECT_EQ(captured.Text(), "");
  }
  // A process that sets a value and exits normally folds the log.
  ASSERT_NO_FATAL_FAILURE(RunChild(ChildEnd::Exit, [] {
    HKEY k = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (status == ERROR_SUCCESS) status = SetBytes(k, WSTR("child"), REG_BINARY, "\x02");
    RegCloseKey(k);
    return status;
  }));
  EXPECT_FALSE(Exists(storePath + ".log"));
  std::string store = ReadFile(storePath);
  EXPECT_NE(
      store.find(Utf16Le("[HKEY_LOCAL_MACHINE\\Wrenfield]\r\n\"child\"=hex:02\r\n\"first\"=hex:"
                         "03\r\n\"v\"=hex:01")),
      std::string::npos);
  // This process sees the child's change at its next call.
  DWORD size = 0;
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  EXPECT_EQ(RegQueryValueExW(key, WSTR("child"), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  RegCloseKey(key);
}

// A power cut can lose an unflushed append and keep a later one: the lost
// one reads as zeros. What came before the hole loads, the rest is dropped
// with one line naming the log, and the next writer cuts the log there.
TEST_F(RegistryStore, AHoleOfZerosInTheLogCostsOnlyWhatFollowsIt) {
  WriteLargeStore(storePath);
  TestRegistrySetFirstFlushFolds(false);  // the flush points flush the log
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("a"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  std::string flushed = ReadFile(storePath + ".log");
  ASSERT_EQ(SetBytes(key, WSTR("b"), REG_BINARY, "\x02"), ERROR_SUCCESS);
  std::string withB = ReadFile(storePath + ".log");
  ASSERT_EQ(SetBytes(key, WSTR("c"), REG_BINARY, "\x03"), ERROR_SUCCESS);
  RegCloseKey(key);
  std::string log = ReadFile(storePath + ".log");
  // b's record lost, c's kept. A hole at an odd byte (a write torn inside a
  // character) too.
  for (size_t from : {flushed.size(), flushed.size() + 3}) {
    SCOPED_TRACE("zeros from byte " + std::to_string(from));
    std::string cut = log;
    for (size_t i = from; i < withB.size(); ++i) cut[i] = 0;
    WriteFile(storePath + ".log", cut);
    CapturedStderr captured;
    Reload();
    DWORD size = 0;
    key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
    EXPECT_EQ(RegQueryValueExW(key, WSTR("a"), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key, WSTR("b"), nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExW(key, WSTR("c"), nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    std::string said = captured.Text();
    EXPECT_NE(said.find(storePath + ".log: zeros after byte " + std::to_string(flushed.size())),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The next change goes after the last whole record.
    ASSERT_EQ(SetBytes(key, WSTR("d"), REG_BINARY, "\x04"), ERROR_SUCCESS);
    RegCloseKey(key);
    Reload();
    std::string dump = Dump(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
    EXPECT_NE(dump.find("\"a\" 3:01"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"d\" 3:04"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("\"c\""), std::string::npos) << dump;
    EXPECT_EQ(ReadFile(storePath + ".log").find(std::string(2, '\0') + std::string(2, '\0')),
              std::string::npos);
    // Back to the log with the hole, for the next row.
    Reload();
  }
}

// A log started after this process's fold names the store as it was
// written, whatever was read in between: reading a section kept as text in
// its stored order (unsorted, as the platform's exports keep it) sorts it
// in memory, so the tree written out again would differ from the file.
TEST_F(RegistryStore, ALogAfterAFoldNamesTheStoreAsWritten) {
  std::string hex;
  for (int i = 0; i < 12000; ++i) hex += (i == 0 ? "" : ",") + std::string("ab");
  WriteFile(storePath, RegFile(Header() + "[HKEY_LOCAL_MACHINE\\Big]\n\"Blob\"=hex:" + hex +
                               "\n\n[HKEY_LOCAL_MACHINE\\Unsorted]\n\"b\"=\"2\"\n\"a\"=\"1\"\n\n"));
  Reload();
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("first"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  RegCloseKey(key);  // the first flush point: the store is rewritten
  ASSERT_FALSE(Exists(storePath + ".log"));
  std::string dump = Dump(HKEY_LOCAL_MACHINE, WSTR("Unsorted"));  // parses the kept section
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("second"), REG_BINARY, "\x02"), ERROR_SUCCESS);
  RegCloseKey(key);  // a later one: the log is flushed
  ASSERT_TRUE(Exists(storePath + ".log"));
  CapturedStderr captured;
  Reload();
  EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("Unsorted")), dump);
  EXPECT_NE(Dump(HKEY_LOCAL_MACHINE, WSTR("Wrenfield")).find("second"), std::string::npos);
  EXPECT_EQ(captured.Text(), "") << "the log's base named other content than the store";
}

// Puts the prepared file in place of the store just before the stand-in
// opens the store, once: another program replacing it without the lock.
struct Replacement {
  std::string from;
  std::string store;
  bool done;
};

int ReplaceStoreAtOpen(RegistryFileOperation operation, const char* path, void* context) {
  Replacement* replacement = static_cast<Replacement*>(context);
  if (operation != RegistryFileOperation::Open || path == nullptr || replacement->done ||
      replacement->store != path) {
    return 0;
  }
  replacement->done = true;
  return rename(replacement->from.c_str(), replacement->store.c_str()) == 0 ? 0 : EIO;
}

// After a fold the store's hash is taken of the file when a new log needs
// it. A store replaced outside the lock in the meantime is not named as the
// base of changes made to the store this process wrote: the change fails,
// said, and the next call reads the new store.
TEST_F(RegistryStore, AStoreReplacedBeforeANewLogNamesItFailsTheChange) {
  WriteLargeStore(storePath);
  Reload();
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("first"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  RegCloseKey(key);  // the first flush point: the store is rewritten
  ASSERT_FALSE(Exists(storePath + ".log"));
  Replacement replacement{folder + "/outside.reg", storePath, false};
  WriteFile(replacement.from, RegFile(Header() + "[HKEY_LOCAL_MACHINE\\Outside]\n\"o\"=\"1\"\n\n"));
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  {
    CapturedStderr captured;
    TestRegistrySetFileHook(ReplaceStoreAtOpen, &replacement);
    EXPECT_EQ(SetBytes(key, WSTR("second"), REG_BINARY, "\x02"), ERROR_REGISTRY_IO_FAILED);
    TestRegistrySetFileHook(nullptr, nullptr);
    ASSERT_TRUE(replacement.done);
    EXPECT_NE(captured.Text().find(storePath + ": changed by another program"), std::string::npos)
        << captured.Text();
  }
  EXPECT_FALSE(Exists(storePath + ".log"));
  RegCloseKey(key);
  EXPECT_NE(Dump(HKEY_LOCAL_MACHINE, WSTR("Outside")), "");
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("third"), REG_BINARY, "\x03"), ERROR_SUCCESS);
  RegCloseKey(key);
  CapturedStderr captured;
  Reload();
  EXPECT_NE(Dump(HKEY_LOCAL_MACHINE, WSTR("Outside")), "");
  EXPECT_NE(Dump(HKEY_LOCAL_MACHINE, WSTR("Wrenfield")).find("third"), std::string::npos);
  EXPECT_EQ(captured.Text(), "");
}

// The exit's test control folds as an exit does, then forgets everything:
// an old handle is gone, and a later change extends the new store cleanly.
TEST_F(RegistryStore, TheExitControlFoldsAndForgetsAsAnExitDoes) {
  WriteLargeStore(storePath);
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("v"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  ASSERT_EQ(TestRegistryExit(), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(storePath + ".log"));
  EXPECT_NE(ReadFile(storePath).find(Utf16Le("[HKEY_LOCAL_MACHINE\\Wrenfield]\r\n\"v\"=hex:01")),
            std::string::npos);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  CapturedStderr captured;
  key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("w"), REG_BINARY, "\x02"), ERROR_SUCCESS);
  RegCloseKey(key);
  Reload();
  std::string dump = Dump(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  EXPECT_NE(dump.find("v"), std::string::npos) << dump;
  EXPECT_NE(dump.find("w"), std::string::npos) << dump;
  EXPECT_EQ(captured.Text(), "") << "the log did not extend the store the exit wrote";
}

// Another process may fold this one's unflushed change into the store
// before this one reaches a flush point: the flush point then rewrites
// nothing, and nothing is lost or found twice.
TEST_F(RegistryStore, AFlushPointAfterAnotherProcessFoldedRewritesNothing) {
  Reload();
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("mine"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  ASSERT_TRUE(Exists(storePath + ".log"));
  ASSERT_NO_FATAL_FAILURE(RunChild(ChildEnd::Abandon, [&] {
    TestRegistryUseStore(storePath.c_str());
    HKEY k = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
    LONG status = SetBytes(k, WSTR("theirs"), REG_BINARY, "\x02");
    if (status == ERROR_SUCCESS) status = RegCloseKey(k);  // folds the small store's log
    return status;
  }));
  ASSERT_FALSE(Exists(storePath + ".log"));
  struct stat before = StatOf(storePath);
  std::string folded = ReadFile(storePath);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  struct stat after = StatOf(storePath);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the store was rewritten";
  EXPECT_EQ(ReadFile(storePath), folded);
  EXPECT_FALSE(Exists(storePath + ".log"));
  EXPECT_EQ(folded, RegFile(Header() + "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\Wrenfield]\n"
                                       "\"mine\"=hex:01\n\"theirs\"=hex:02\n\n"));
}

// RegFlushKey commits every change made so far, as on Windows CE, also one
// another process left unflushed in the log (it ended without a close or
// a normal exit).
TEST_F(RegistryStore, RegFlushKeyCommitsAnotherProcesssUnflushedChange) {
  Reload();
  ASSERT_NO_FATAL_FAILURE(RunChild(ChildEnd::Abandon, [&] {
    TestRegistryUseStore(storePath.c_str());
    HKEY k = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
    return SetBytes(k, WSTR("theirs"), REG_BINARY, "\x02");
  }));
  ASSERT_TRUE(Exists(storePath + ".log"));
  ASSERT_FALSE(Exists(storePath));
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_FALSE(Exists(storePath + ".log"));
  EXPECT_EQ(ReadFile(storePath),
            RegFile(Header() + "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\Wrenfield]\n"
                               "\"theirs\"=hex:02\n\n"));
}

TEST_F(RegistryStore, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWriters = 2;
  constexpr int kValues = 40;
  pid_t children[kWriters];
  for (int p = 0; p < kWriters; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      alarm(60);
      int failures = 0;
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Stress"), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr) != ERROR_SUCCESS) {
        _exit(2);
      }
      for (int i = 0; i < kValues; ++i) {
        std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
        std::string data = std::to_string(p) + ":" + std::to_string(i);
        if (SetBytes(key, Wide(name).c_str(), REG_BINARY, data) != ERROR_SUCCESS) ++failures;
      }
      RegCloseKey(key);
      _exit(failures == 0 ? 0 : 1);  // leaves the log unfolded
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Reload();
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Stress"));
  for (int p = 0; p < kWriters; ++p) {
    for (int i = 0; i < kValues; ++i) {
      std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
      std::string expected = std::to_string(p) + ":" + std::to_string(i);
      char data[16] = {};
      DWORD size = sizeof data;
      ASSERT_EQ(RegQueryValueExW(key, Wide(name).c_str(), nullptr, nullptr,
                                 reinterpret_cast<BYTE*>(data), &size),
                ERROR_SUCCESS)
          << name;
      EXPECT_EQ(std::string(data, size), expected);
    }
  }
  RegCloseKey(key);
  EXPECT_EQ(ListFolder(folder).find(".registry.reg."), std::string::npos) << "a temporary file";
}

struct CorruptCase {
  const char* name;
  std::string bytes;
  const char* where;  // in the message: ":<line>:" or "byte <offset>"
};

// `count` levels of key names below a root: "\\a\\a...".
std::string Levels(int count) {
  std::string path;
  for (int i = 0; i < count; ++i) path += "\\a";
  return path;
}

// 64 KB of seeded random bytes that do not start with a byte-order mark.
std::string Junk() {
  std::string bytes(65536, '\0');
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  bytes[0] = 0;
  return bytes;
}

std::vector<CorruptCase> CorruptCases() {
  std::string h = Header();
  std::string key = "[HKEY_LOCAL_MACHINE\\a]\n";
  return {
      {"empty file", "", "byte 0"},
      {"byte-order mark only", std::string("\xFF\xFE", 2), ":1:"},
      {"UTF-8 mark", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n", "UTF-8"},
      {"UTF-16BE mark", std::string("\xFE\xFF\0W", 4), "UTF-16BE"},
      {"no mark", "Windows Registry Editor Version 5.00\r\n", "no UTF-16LE"},
      {"odd size", RegFile(h) + "x", "byte 82"},
      {"wrong header", RegFile("REGEDIT4\n\n"), ":1:"},
      {"key line without ]", RegFile(h + "[HKEY_LOCAL_MACHINE\\a\n"), ":3:"},
      {"text after ]", RegFile(h + "[HKEY_LOCAL_MACHINE\\a] x\n"), ":3:"},
      {"unknown root", RegFile(h + "[HKEY_FOO\\x]\n"), ":3:"},
      {"key deletion", RegFile(h + "[-HKEY_LOCAL_MACHINE\\a]\n"), ":3:"},
      {"value deletion", RegFile(h + key + "\"v\"=-\n"), ":4:"},
      {"dword of 9 digits", RegFile(h + key + "\"v\"=dword:000000001\n"), ":4:"},
      {"dword not hex", RegFile(h + key + "\"v\"=dword:0000000g\n"), ":4:"},
      {"hex byte above ff", RegFile(h + key + "\"v\"=hex:01,100\n"), ":4:"},
      {"hex list cut off", RegFile(h + key + "\"v\"=hex:01,\\\n"), ":4:"},
      {"quoted value cut off", RegFile(h + key + "\"v\"=\"abc\n"), ":4:"},
      {"unknown escape", RegFile(h + key + "\"v\"=\"a\\tb\"\n"), ":4:"},
      // (Found by fuzz_store_bytes: regression-bare-lf-inside-quotes.)
      {"quoted value broken by a bare LF", RegFile(h + key) + Utf16Le("\"v\"=\"ab\nc\"\r\n\r\n"),
       ":4:"},
      {"value name broken by a bare LF", RegFile(h + key) + Utf16Le("\"v\nw\"=\"x\"\r\n\r\n"),
       ":4:"},
      {"value before any key", RegFile(h + "\"v\"=dword:00000001\n"), ":3:"},
      {"NUL in a key line", RegFile(h + std::string("[HKEY_LOCAL_MACHINE\\a\0b]\n", 25)), ":3:"},
      {"a line of neither kind", RegFile(h + key + "junk\n"), ":4:"},
      {"binary junk", Junk(), "byte 0"},
      {"cut off in a key line", RegFile(h + "[HKEY_LOCAL_MACHINE\\ab"), ":3:"},
      {"cut off in a quoted value at the end", RegFile(h + key + "\"v\"=\"abc"), ":4:"},
      {"NUL between lines", RegFile(h + key) + std::string(2, '\0') + Utf16Le("\r\n"), ":4:"},
      {"NUL after a dword", RegFile(h + key + "\"v\"=dword:00000001") + std::string(2, '\0'),
       ":4:"},
      {"513 levels", RegFile(h + "[HKEY_LOCAL_MACHINE" + Levels(513) + "]\n"), ":3:"},
      {"513 levels, 512 of them the key line's before",
       RegFile(h + "[HKEY_LOCAL_MACHINE" + Levels(512) + "]\n[HKEY_LOCAL_MACHINE" + Levels(512) +
               "\\x]\n"),
       ":4:"},
      {"100,000 levels, refused in linear time",
       RegFile(h + "[HKEY_LOCAL_MACHINE" + Levels(100000) + "]\n"), ":3:"},
      {"a key name of 257 characters",
       RegFile(h + "[HKEY_LOCAL_MACHINE\\" + std::string(257, 'k') + "]\n"), ":3:"},
      {"a value name of 16,384 characters",
       RegFile(h + key + "\"" + std::string(16384, 'n') + "\"=dword:00000001\n"), ":4:"},
  };
}

TEST_F(RegistryStore, ACorruptStoreFailsEveryCallAndIsLeftAsItWas) {
  for (const CorruptCase& c : CorruptCases()) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, c.bytes);
    struct stat before = StatOf(storePath);
    Reload();
    CapturedStderr captured;
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0xdeadbeef));
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("New"), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              kCorruptStore);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, WSTR("Software"), 0, KEY_READ, &key), kCorruptStore);
    EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("v"), 0, REG_BINARY,
                             reinterpret_cast<const BYTE*>("x"), 1),
              kCorruptStore);
    EXPECT_EQ(TestRegistryFold(), kCorruptStore);
    std::string message = captured.Text();
    // One line per failed load, naming the file and the place.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find(storePath), std::string::npos) << message;
    EXPECT_NE(message.find(c.where), std::string::npos) << message;
    EXPECT_EQ(ReadFile(storePath), c.bytes);
    struct stat after = StatOf(storePath);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // A lock file is made only beside a file whose first line is a store's
    // header (the fault is on a later line): a file that is no store gets
    // nothing beside it.
    std::string where = c.where;
    bool headed = where[0] == ':' && where != ":1:";
    std::string listing = headed ? "registry.reg registry.reg.lock" : "registry.reg";
    EXPECT_EQ(ListFolder(folder), listing);
    // The program's calls fail silently: it exits 0 and writes nothing.
    std::string command =
        "WRENFIELD_REGISTRY='" + storePath + "' '" + WRENFIELD_PROGRAM_PATH + "' 2>/dev/null";
    EXPECT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(storePath), c.bytes);
    EXPECT_EQ(StatOf(storePath).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ListFolder(folder), listing);
    (void)unlink((storePath + ".lock").c_str());
  }
}

TEST_F(RegistryStore, TheErrorLineIsEscapedAndCapped) {
  struct Case {
    const char* name;
    std::string line;   // the refused line, UTF-8
    const char* head;   // how the excerpt starts, escaped
    const char* piece;  // what it repeats after that, escaped
    bool cut;
  };
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "\xc3\xa9";  // U+00E9, escaped as \u00e9
  const Case cases[] = {
      {"a terminal's control sequence, then 300 characters", "\x1b[2J" + std::string(300, 'x'),
       "\\x1b[2J", "x", true},
      {"100 units of six characters each once escaped", "\"" + accents, "\"", "\\u00e9", true},
      {"a short line, whole", "\"" + std::string(10, 'y'), "\"", "y", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, RegFile(Header() + c.line + "\n"));
    Reload();
    CapturedStderr captured;
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("a"), 0, KEY_READ, &key), kCorruptStore);
    std::string message = captured.Text();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
    EXPECT_LE(message.size(), storePath.size() + 200) << message;
    // The excerpt is whole escapes up to the closing quote, or to "..." when cut.
    const std::string end = c.cut ? "...\"\n" : "\"\n";
    ASSERT_GT(message.size(), end.size());
    EXPECT_EQ(message.substr(message.size() - end.size()), end) << message;
    const std::string opening = std::string(": \"") + c.head;
    size_t first = message.find(opening);
    ASSERT_NE(first, std::string::npos) << message;
    first += opening.size();
    std::string run = message.substr(first, message.size() - end.size() - first);
    size_t pieceLength = strlen(c.piece);
    ASSERT_EQ(run.size() % pieceLength, 0u) << message;
    for (size_t at = 0; at < run.size(); at += pieceLength) {
      ASSERT_EQ(run.compare(at, pieceLength, c.piece), 0) << message;
    }
    if (!c.cut) {
      EXPECT_EQ(run.size(), 10u);
    }
  }
}

TEST_F(RegistryStore, StoresThePlatformsImportWouldTakeAreAccepted) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* dump;  // of HKLM
  };
  const Case cases[] = {
      {"header only", RegFile(Header()), "[]\n"},
      {"LF line ends, no final line end",
       "\xFF\xFE" + Utf16Le(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"v\"=dword:00000001"),
       "[]\n[\\a]\n  \"v\" 4:01000000\n"},
      {"any 32-bit type", RegFile(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"v\"=hex(ffffffff):01\n"),
       "[]\n[\\a]\n  \"v\" ffffffff:01\n"},
      {"sections repeated in other cases merge, the first spelling kept, the later value wins",
       RegFile(Header() + "[HKEY_LOCAL_MACHINE\\Foo]\n\"v\"=hex:01\n\"w\"=hex:02\n\n"
                          "[hkey_local_machine\\FOO]\n\"V\"=hex:03\n"),
       "[]\n[\\Foo]\n  \"v\" 3:03\n  \"w\" 3:02\n"},
      {"comments", RegFile(Header() + "; a comment\n[HKEY_LOCAL_MACHINE\\a]\n"), "[]\n[\\a]\n"},
      {"the same section twice, a value name repeated: the later value wins",
       RegFile(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"x\"=hex:01\n\"x\"=hex:02\n\n"
                          "[HKEY_LOCAL_MACHINE\\a]\n\"y\"=hex:03\n\"x\"=hex:04\n"),
       "[]\n[\\a]\n  \"x\" 3:04\n  \"y\" 3:03\n"},
      {"512 levels", RegFile(Header() + "[HKEY_LOCAL_MACHINE" + Levels(512) + "]\n"), nullptr},
      {"key names of 255 and 256 characters",
       RegFile(Header() + "[HKEY_LOCAL_MACHINE\\" + std::string(255, 'k') + "]\n\n" +
               "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'l') + "]\n"),
       nullptr},
      {"a value name of 16,383 characters",
       RegFile(Header() + "[HKEY_LOCAL_MACHINE\\a]\n\"" + std::string(16383, 'n') +
               "\"=dword:00000001\n"),
       nullptr},
      // Last, so the check after the loop sees it.
      {"lone surrogates in names and data",
       std::string("\xFF\xFE", 2) + Utf16Le(Header() + "[HKEY_LOCAL_MACHINE\\") +
           std::string("\x00\xD8", 2) + Utf16Le("]\r\n\"") + std::string("\x00\xDC", 2) +
           Utf16Le("\"=\"") + std::string("\x01\xD8", 2) + Utf16Le("\"\r\n"),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, c.bytes);
    Reload();
    std::string dump = Dump(HKEY_LOCAL_MACHINE, WSTR(""));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(HKEY_LOCAL_MACHINE, WSTR("none"), nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND)
        << "not loaded";
    if (c.dump != nullptr) {
      EXPECT_EQ(dump, c.dump);
    } else {
      EXPECT_NE(dump, "[]\n") << "the keys and values came through";
    }
    // Round trip: a change elsewhere rewrites the store; HKLM is unchanged.
    HKEY other = CreateKey(HKEY_USERS, WSTR("x"));
    RegCloseKey(other);
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    Reload();
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("")), dump);
  }
  // The lone surrogates came through as the same units.
  HKEY key = nullptr;
  const WCHAR keyName[] = {0xD800, 0};
  const WCHAR valueName[] = {0xDC00, 0};
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key), ERROR_SUCCESS);
  BYTE data[8];
  DWORD size = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, valueName, nullptr, nullptr, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("\x01\xD8\0\0", 4));
  RegCloseKey(key);
}

// A key's first section laid out as the writer writes it is kept as text
// and written back as it lies; one that only looks so must be rewritten in
// the writer's layout. (Found by fuzz_store_text: regression-* in its corpus.)
// Sibling keys listed in any order (shuffled, reversed, a key listed twice
// in another case, a subkey of an earlier sibling after later ones) load
// as sorted ones do: enumerated in order, each key once, its values merged.
TEST_F(RegistryStore, SiblingKeysInAnyOrderLoadAsSortedOnes) {
  std::string sorted = Header();
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    snprintf(name, sizeof name, "k%03d", i);
    names.push_back(name);
    sorted += "[HKEY_LOCAL_MACHINE\\S\\" + std::string(name) +
              "]\n\"v\"=dword:" + std::string(8 - std::to_string(i).size(), '0') +
              std::to_string(i) + "\n\n";
  }
  sorted += "[HKEY_LOCAL_MACHINE\\S\\k007\\deep]\n\"d\"=\"x\"\n\n";
  WriteFile(storePath, RegFile(sorted));
  Reload();
  std::string expected = Dump(HKEY_LOCAL_MACHINE, WSTR("S"));
  // Shuffled (i * 7 mod 300 would repeat: 7 and 300 share nothing, so
  // each once), then k007's subkey, then k007 again as K007 with a second
  // value.
  std::string shuffled = Header();
  for (int i = 0; i < 300; ++i) {
    int k = (i * 7 + 11) % 300;
    shuffled += "[HKEY_LOCAL_MACHINE\\S\\" + names[k] +
                "]\n\"v\"=dword:" + std::string(8 - std::to_string(k).size(), '0') +
                std::to_string(k) + "\n\n";
  }
  shuffled += "[HKEY_LOCAL_MACHINE\\S\\k007\\deep]\n\"d\"=\"x\"\n\n";
  shuffled += "[HKEY_LOCAL_MACHINE\\S\\K007]\n\"w\"=dword:00000001\n\n";
  std::string reversed = Header();
  for (int i = 299; i >= 0; --i) {
    reversed += "[HKEY_LOCAL_MACHINE\\S\\" + names[i] +
                "]\n\"v\"=dword:" + std::string(8 - std::to_string(i).size(), '0') +
                std::to_string(i) + "\n\n";
    if (i == 7) reversed += "[HKEY_LOCAL_MACHINE\\S\\k007\\deep]\n\"d\"=\"x\"\n\n";
  }
  reversed += "[HKEY_LOCAL_MACHINE\\S\\K007]\n\"w\"=dword:00000001\n\n";
  // Falling, then rising: k299 down to k150, then k000 up to k149.
  std::string turning = Header();
  for (int n = 0; n < 300; ++n) {
    int i = n < 150 ? 299 - n : n - 150;
    turning += "[HKEY_LOCAL_MACHINE\\S\\" + names[i] +
               "]\n\"v\"=dword:" + std::string(8 - std::to_string(i).size(), '0') +
               std::to_string(i) + "\n\n";
  }
  turning += "[HKEY_LOCAL_MACHINE\\S\\k007\\deep]\n\"d\"=\"x\"\n\n";
  turning += "[HKEY_LOCAL_MACHINE\\S\\K007]\n\"w\"=dword:00000001\n\n";
  // k007 gains "w" in both.
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("S\\k007"));
  ASSERT_EQ(SetBytes(key, WSTR("w"), REG_DWORD, std::string("\x01\0\0\0", 4)), ERROR_SUCCESS);
  RegCloseKey(key);
  expected = Dump(HKEY_LOCAL_MACHINE, WSTR("S"));
  for (const std::string& text : {shuffled, reversed, turning}) {
    (void)unlink((storePath + ".log").c_str());
    WriteFile(storePath, RegFile(text));
    Reload();
    EXPECT_EQ(Dump(HKEY_LOCAL_MACHINE, WSTR("S")), expected);
    WCHAR name[32];
    DWORD length = 32;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("S"), 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegEnumKeyExW(key, 299, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(Text(name), Wide("k299"));
    length = 32;
    EXPECT_EQ(RegEnumKeyExW(key, 300, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
  }
}

TEST_F(RegistryStore, SectionsOffTheWritersLayoutAreRewrittenInIt) {
  struct Case {
    const char* name;
    std::string section;  // the values of HKLM\a, as read
    std::string written;  // as the next fold writes them
  };
  // 23 bytes take "t"=hex: past the wrap column: the writer wraps there.
  std::string wrapped;
  for (int i = 0; i < 23; ++i) {
    wrapped += "0" + std::string(1, static_cast<char>('a' + i % 6)) + ",";
  }
  const Case cases[] = {
      {"an upper-case first hex digit", "\"t\"=hex:01,A2\n", "\"t\"=hex:01,a2\n"},
      {"an upper-case second hex digit", "\"t\"=hex:2A,03\n", "\"t\"=hex:2a,03\n"},
      {"a byte of one digit", "\"t\"=hex:2,3b\n", "\"t\"=hex:02,3b\n"},
      {"a hex list wrapped before the column", "\"t\"=hex:01,\\\n  02\n", "\"t\"=hex:01,02\n"},
      {"a wrapped hex list indented by a space and a tab", "\"t\"=hex:" + wrapped + "\\\n \t17\n",
       "\"t\"=hex:" + wrapped + "\\\n  17\n"},
      {"a hex list not wrapped past the column", "\"t\"=hex:" + wrapped + "17,18\n",
       "\"t\"=hex:" + wrapped + "\\\n  17,18\n"},
      {"a hex list ending with a comma", "\"m\"=hex(7):01,\n", "\"m\"=hex(7):01\n"},
      {"an upper-case dword", "\"d\"=dword:A0000000\n", "\"d\"=dword:a0000000\n"},
      {"an upper-case last dword digit", "\"d\"=dword:0000000A\n", "\"d\"=dword:0000000a\n"},
      {"a dword of fewer digits", "\"d\"=dword:a\n", "\"d\"=dword:0000000a\n"},
      {"a dword as hex(4)", "\"d\"=hex(4):01,02,03,04\n", "\"d\"=dword:04030201\n"},
      {"plain text as hex(1)", "\"s\"=hex(1):61,00,00,00\n", "\"s\"=\"a\"\n"},
      {"the empty name in quotes", "\"\"=\"x\"\n", "@=\"x\"\n"},
      {"the empty name in quotes of a dword", "\"\"=dword:00000001\n", "@=dword:00000001\n"},
      {"a space after hex: of an empty list", "\"t\"=hex: \n", "\"t\"=hex:\n"},
      {"spaces before the first byte", "\"t\"=hex:  23,2a\n", "\"t\"=hex:23,2a\n"},
      {"a tab after hex(b):", "\"q\"=hex(b):\t01,02\n", "\"q\"=hex(b):01,02\n"},
      {"a CR inside quoted data", "\"t\"=\"a\rb\"\n", "\"t\"=hex(1):61,00,0d,00,62,00,00,00\n"},
      {"a CR inside quoted data with an escape", "\"t\"=\"\\\\a\rb\"\n",
       "\"t\"=hex(1):5c,00,61,00,0d,00,62,00,00,00\n"},
      {"a CR inside a value name", "\"a\rb\"=\"x\"\n", "\"a\\rb\"=\"x\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(storePath, RegFile(Header() + "[HKEY_LOCAL_MACHINE\\a]\n" + c.section + "\n"));
    Reload();
    // A change elsewhere rewrites the store; HKLM\a's values are not read.
    RegCloseKey(CreateKey(HKEY_USERS, WSTR("x")));
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(storePath),
              RegFile(Header() + "[HKEY_LOCAL_MACHINE]\n\n[HKEY_LOCAL_MACHINE\\a]\n" + c.written +
                      "\n[HKEY_USERS]\n\n[HKEY_USERS\\x]\n\n"));
  }
}

// A new store, its log and its lock get 0666 less the umask, a new folder
// 0700; an existing store (and the log beside it) keeps its mode, and so
// does an existing lock file.
TEST_F(RegistryStore, ModesOfNewAndExistingFiles) {
  struct Case {
    const char* name;
    int storeMode;  // -1: no store yet
    int lockMode;   // -1: no lock file yet
    mode_t expectedStore, expectedLog, expectedLock;
  };
  const Case cases[] = {
      {"new store", -1, -1, 0644, 0644, 0644},
      {"existing store 0600", 0600, -1, 0600, 0600, 0644},
      {"existing store 0640", 0640, -1, 0640, 0640, 0644},
      {"existing lock file 0600", 0640, 0600, 0640, 0640, 0600},
  };
  mode_t previous = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRegistryUseStore(nullptr);
    RemoveAll(folder + "/f");
    std::string place = folder + "/f/state";
    storePath = place + "/registry.reg";
    if (c.storeMode >= 0) {
      ASSERT_EQ(system(("mkdir -p '" + place + "'").c_str()), 0);
      WriteLargeStore(storePath);
      ASSERT_EQ(chmod(storePath.c_str(), static_cast<mode_t>(c.storeMode)), 0);
    }
    if (c.lockMode >= 0) {
      WriteFile(storePath + ".lock", "");
      ASSERT_EQ(chmod((storePath + ".lock").c_str(), static_cast<mode_t>(c.lockMode)), 0);
    }
    Reload();
    // A change small enough to stay in the log of an existing store.
    ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x01"), ERROR_SUCCESS);
    if (c.storeMode >= 0) {
      EXPECT_EQ(StatOf(storePath + ".log").st_mode & 0777, c.expectedLog);
    }
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    EXPECT_EQ(StatOf(storePath).st_mode & 0777, c.expectedStore);
    EXPECT_EQ(StatOf(storePath + ".lock").st_mode & 0777, c.expectedLock);
    if (c.storeMode < 0) {
      EXPECT_EQ(StatOf(folder + "/f").st_mode & 0777, 0700u);
      EXPECT_EQ(StatOf(place).st_mode & 0777, 0700u);
    }
  }
  umask(previous);
  storePath = folder + "/registry.reg";
  Reload();
}

// Files planted where a careless writer would put its temporary file are
// never followed or written: the temporary file has a fresh random name
// made exclusively (mkostemp). A leftover-looking symlink stays a symlink.
TEST_F(RegistryStore, FilesPlantedAtPredictableNamesAreNotFollowed) {
  std::string victim = folder + "/victim";
  WriteFile(victim, "untouched");
  const char* const kPlanted[] = {"registry.reg.tmp", "registry.reg.new", ".registry.reg.tmp",
                                  ".registry.reg.XXXXXX", "registry.reg~"};
  for (const char* name : kPlanted) {
    ASSERT_EQ(symlink(victim.c_str(), (folder + "/" + name).c_str()), 0) << name;
  }
  for (int save = 0; save < 3; ++save) {
    ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, std::string(1, 'a' + save)),
              ERROR_SUCCESS);
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  }
  EXPECT_EQ(ReadFile(victim), "untouched");
  for (const char* name : kPlanted) {
    SCOPED_TRACE(name);
    struct stat link;
    ASSERT_EQ(lstat((folder + "/" + name).c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
  }
  Reload();
  EXPECT_NE(Dump(HKEY_LOCAL_MACHINE, WSTR("")).find("\"v\" 3:63"), std::string::npos);
}

// Descriptors to the store, its log and its lock are close-on-exec: a
// child started while the store is being written inherits none of them.
std::string g_childFds;
int g_ownFds = 0;

std::string FolderLinks(const std::string& fdFolder, const std::string& prefix) {
  std::string found;
  std::string names = ListFolder(fdFolder);
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find(' ', start);
    if (end == std::string::npos) end = names.size();
    char target[4096];
    std::string link = fdFolder + "/" + names.substr(start, end - start);
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, length).rfind(prefix, 0) == 0) {
      found += std::string(target, length) + "\n";
    }
    start = end + 1;
  }
  return found;
}

// Where the child lists its descriptors: beside the folder (in it, the list
// would name the folder), under a name of this test's own, since the same
// test may run at once in another platform.
std::string ChildListing(const std::string& folder) {
  size_t slash = folder.rfind('/');
  return folder.substr(0, slash) + "/fds-" + folder.substr(slash + 1) + ".txt";
}

int SpawnDuringWrite(RegistryFileOperation operation, const char*, void* context) {
  if (operation != RegistryFileOperation::Write || !g_childFds.empty()) return 0;
  const std::string& folder = *static_cast<const std::string*>(context);
  std::string own = FolderLinks("/proc/self/fd", folder);
  g_ownFds = static_cast<int>(std::count(own.begin(), own.end(), '\n'));
  std::string command =
      "for f in /proc/self/fd/*; do readlink $f; done > '" + ChildListing(folder) + "'; true";
  g_childFds = "(ran)";
  if (system(command.c_str()) != 0) g_childFds = "(failed)";
  return 0;
}

TEST_F(RegistryStore, NoDescriptorOfTheStoreLeaksIntoAChild) {
  WriteLargeStore(storePath);
  Reload();
  ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  g_childFds.clear();
  TestRegistrySetFileHook(SpawnDuringWrite, &folder);
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);  // writes the temporary file
  TestRegistrySetFileHook(nullptr, nullptr);
  ASSERT_EQ(g_childFds, "(ran)");
  EXPECT_GE(g_ownFds, 2) << "the lock and the temporary file were open in the parent";
  std::string inherited = ReadFile(ChildListing(folder));
  (void)unlink(ChildListing(folder).c_str());
  EXPECT_NE(inherited, "") << "the child listed nothing";
  EXPECT_EQ(inherited.find(folder), std::string::npos) << inherited;
}

TEST_F(RegistryStore, ASymlinkedStoreIsWrittenThroughToItsTarget) {
  ASSERT_EQ(mkdir((folder + "/real").c_str(), 0700), 0);
  std::string target = folder + "/real/target.reg";
  WriteFile(target, RegFile(Header()));
  ASSERT_EQ(symlink(target.c_str(), storePath.c_str()), 0);
  Reload();
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, WSTR("Linked")));
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  struct stat link;
  ASSERT_EQ(lstat(storePath.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_NE(ReadFile(target).find(Utf16Le("[HKEY_LOCAL_MACHINE\\Linked]")), std::string::npos);
  EXPECT_EQ(ListFolder(folder + "/real"), "target.reg target.reg.lock");
}

TEST_F(RegistryStore, ADanglingSymlinkIsAnErrorAndNothingIsCreatedThroughIt) {
  std::string target = folder + "/missing/target.reg";
  ASSERT_EQ(symlink(target.c_str(), storePath.c_str()), 0);
  Reload();
  CapturedStderr captured;
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("k"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            kCorruptStore);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("k"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            kCorruptStore);
  std::string message = captured.Text();
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_FALSE(Exists(folder + "/missing"));
}

TEST_F(RegistryStore, TheHandleCounterCountsOpenKeysButNotRoots) {
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR(""), 0, 0, &root), ERROR_SUCCESS);
  EXPECT_EQ(TestRegistryOpenHandles(), 0u);
  HKEY a = CreateKey(HKEY_LOCAL_MACHINE, WSTR("a"));
  HKEY b = CreateKey(a, WSTR(""));
  EXPECT_EQ(TestRegistryOpenHandles(), 2u);
  RegCloseKey(a);
  RegCloseKey(b);
  EXPECT_EQ(TestRegistryOpenHandles(), 0u);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string RunTool(const std::string& store, const std::string& arguments) {
  std::string command =
      "WRENFIELD_REGISTRY='" + store + "' '" + WRENFIELD_REG_TOOL + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  pclose(pipe);
  return output;
}

TEST_F(RegistryStore, TheToolQueriesAndExportsAsRegDoes) {
  std::string fixture = ReadFile(std::string(WRENFIELD_REGISTRY_DATA) + "/wine-export.reg");
  WriteFile(storePath, fixture);
  std::string ours = RunTool(storePath, "query 'HKCU\\Software\\WrenfieldExport'");
  std::string wine = ReadFile(std::string(WRENFIELD_REGISTRY_DATA) + "/wine-query.txt");
  // Wine's lines, except where its output can't match: text it printed in
  // the console code page, values its export lost ("Odd size"), the line
  // break and REG_QWORD (Wine 8 prints "(null)"; the platform a number).
  auto comparable = [](const std::string& line) {
    for (char c : line) {
      if (static_cast<unsigned char>(c) >= 0x80 || c == '?') return false;
    }
    return line.find("Odd size") == std::string::npos &&
           line.find("Line break") == std::string::npos && line != "line2" &&
           line.find("REG_QWORD") == std::string::npos;
  };
  std::vector<std::string> expected;
  std::vector<std::string> got;
  for (const std::string& line : Lines(wine)) {
    if (comparable(line)) expected.push_back(line);
  }
  for (const std::string& line : Lines(ours)) {
    if (comparable(line)) got.push_back(line);
  }
  EXPECT_GT(expected.size(), 20u);
  EXPECT_EQ(got, expected);
  EXPECT_NE(ours.find("    Qword    REG_QWORD    0x1122334455667788\n"), std::string::npos);
  EXPECT_NE(ours.find("    Surrogate    REG_SZ    \xF0\x9F\x98\x80!\n"), std::string::npos);
  std::string exported = folder + "/tool-export.reg";
  EXPECT_EQ(RunTool(storePath, "export 'HKCU\\Software\\WrenfieldExport' '" + exported + "'"), "");
  EXPECT_EQ(ReadFile(exported), ExpectedReexport());
  EXPECT_EQ(RunTool(storePath, "query 'HKCU\\Software\\Missing'"),
            "reg: Unable to find the specified registry key\n");
  EXPECT_EQ(ReadFile(storePath), fixture) << "the tool only reads";
}

}  // namespace
