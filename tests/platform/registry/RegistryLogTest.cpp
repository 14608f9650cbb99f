// Persistence and the change log: nothing made before the first write,
// changes in the log until a fold, holes in the log, the store named by a
// new log, and the exit's fold.

#include "RegistryTestSupport.h"
#include "StoreHelpers.h"

#include <string>

namespace {

using StoreLog = StoreTest;

TEST_F(StoreLog, NothingIsCreatedBeforeTheFirstWrite) {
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

TEST_F(StoreLog, ChangesGoToTheLogAndTheStoreAloneHoldsThemAfterExit) {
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
TEST_F(StoreLog, AHoleOfZerosInTheLogCostsOnlyWhatFollowsIt) {
  WriteLargeStore(storePath);
  SpendFirstFlushPoint();  // the flush points below flush the log
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
  ASSERT_EQ(SetBytes(key, WSTR("a"), REG_BINARY, "\x01"), ERROR_SUCCESS);
  ASSERT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  std::string flushed = ReadFile(storePath + ".log");
  const std::string base = ReadFile(storePath);  // the store the log extends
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
    WriteFile(storePath, base);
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
    // The next change goes after the last whole record (the log is read
    // before the close, this process's first flush point, folds it).
    ASSERT_EQ(SetBytes(key, WSTR("d"), REG_BINARY, "\x04"), ERROR_SUCCESS);
    std::string mended = ReadFile(storePath + ".log");
    EXPECT_EQ(mended.find(std::string(2, '\0') + std::string(2, '\0')), std::string::npos);
    EXPECT_EQ(mended.substr(0, flushed.size()), flushed);
    RegCloseKey(key);
    Reload();
    std::string dump = Dump(HKEY_LOCAL_MACHINE, WSTR("Wrenfield"));
    EXPECT_NE(dump.find("\"a\" 3:01"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"d\" 3:04"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("\"c\""), std::string::npos) << dump;
    // Back to the log with the hole, for the next row.
    Reload();
  }
}

// A log started after this process's fold names the store as it was
// written, whatever was read in between: reading a section kept as text in
// its stored order (unsorted, as the platform's exports keep it) sorts it
// in memory, so the tree written out again would differ from the file.
TEST_F(StoreLog, ALogAfterAFoldNamesTheStoreAsWritten) {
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
TEST_F(StoreLog, AStoreReplacedBeforeANewLogNamesItFailsTheChange) {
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
TEST_F(StoreLog, TheExitControlFoldsAndForgetsAsAnExitDoes) {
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

TEST_F(StoreLog, TheHandleCounterCountsOpenKeysButNotRoots) {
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

}  // namespace
