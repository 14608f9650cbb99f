// The store's import entry: a whole .reg file checked first, then written
// to the log as one record, so a torn write leaves none of it.

#include "RegistryTestSupport.h"

#include "platform/host/registry/RegistryImport.h"
#include "testing/Heap.h"
#include "tests/common/FaultSweep.h"

#include <string>

namespace {

using ImportBatch = StoreTest;

// A store large enough that an import stays in the log.
std::string LargeStore() {
  std::string hex;
  for (int i = 0; i < 12000; ++i) hex += (i == 0 ? "" : ",") + std::string("cd");
  return RegFile(
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Big]\n\"Blob\"=hex:" + hex +
      "\n");
}

// The length travels with the pointer because UTF-16 text is full of zero bytes and cannot be
// handled as a C string.
LONG Import(const std::string& bytes, RegistryImportError* error) {
  return RegistryImportFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), error);
}

// Any failure to open counts as missing, whatever the error code. The handle is closed at once, so
// none is held open across a later Reload.
bool KeyExists(const WCHAR* subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST_F(ImportBatch, ATornRecordLeavesNoneOfTheImport) {
  WriteFile(storePath, LargeStore());
  Reload();
  SpendFirstFlushPoint();  // the record stays in the log past a close
  std::string file = RegFile(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\A]\n\"one\"=\"1\"\n\"two\"=hex:01,02\n\n"
      "[HKEY_CURRENT_USER\\Software\\A\\B]\n\n"
      "[HKEY_CURRENT_USER\\Software\\C]\n@=dword:3\n");
  RegistryImportError error;
  ASSERT_EQ(Import(file, &error), ERROR_SUCCESS);
  ASSERT_TRUE(KeyExists(WSTR("Software\\C")));
  std::string log = ReadFile(storePath + ".log");
  ASSERT_FALSE(log.empty()) << "the import went to the log";
  // The record follows the log's header and base line: one blank line
  // closes it, and none is inside it.
  std::string blank = Utf16Le("\r\n\r\n");
  size_t start = log.find(Utf16Le("\r\n["));
  ASSERT_NE(start, std::string::npos);
  // Steps over CR and LF, two bytes each, to the '[' itself. The first cut then keeps the header
  // and base line and nothing of the record.
  start += 4;
  size_t first = log.find(blank, start);
  // The blank line takes 8 bytes in UTF-16, so the first one found must begin 8 bytes before the
  // end of the log.
  EXPECT_EQ(first + blank.size(), log.size()) << "one blank line, at the end";
  // Cut at every unit of the record: nothing of it, or (whole) all of it.
  for (size_t cut = start; cut <= log.size(); cut += 2) {
    SCOPED_TRACE(cut);
    // Cuts the copy read above, not the file, which the previous pass has already shortened.
    WriteFile(storePath + ".log", log.substr(0, cut));
    Reload();
    // True only on the last pass. With just the final LF missing, cut is log.size() - 2 and all
    // three keys must still be absent.
    bool whole = cut == log.size();
    EXPECT_EQ(KeyExists(WSTR("Software\\A")), whole);
    EXPECT_EQ(KeyExists(WSTR("Software\\A\\B")), whole);
    EXPECT_EQ(KeyExists(WSTR("Software\\C")), whole);
  }
}

// A store the import both extends (a key it has, with a value it replaces
// and one it keeps) and grafts onto (keys it lacks).
std::string SeededLargeStore() {
  return LargeStore() + Utf16Le(
                            "\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"one\"=\"old\"\r\n"
                            "\"kept\"=dword:00000007\r\n");
}

TEST_F(ImportBatch, AnAllocationFailureAnywhereLeavesTreeAndFilesAsTheyWere) {
  std::string file = RegFile(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\Software\\A]\n\"one\"=\"1\"\n\"two\"=hex:01,02\n\n"
      "[HKEY_CURRENT_USER\\Software\\A\\B]\n\"deep\"=\"d\"\n\n"
      "[HKEY_CURRENT_USER\\Software\\C]\n@=dword:3\n");
  WriteFile(storePath, SeededLargeStore());
  Reload();
  const std::string before = Dump(HKEY_CURRENT_USER, WSTR("Software"));
  // Guards the comparisons below: had the store failed to load, two empty dumps would be equal and
  // prove nothing.
  ASSERT_NE(before.find("\"kept\""), std::string::npos) << before;
  SweepFaults(AllocationFaults(), [&](FaultRun& run) {
    // Each run of the sweep rebuilds the same start. The log goes too, as one left by an earlier
    // run would be replayed over the fresh store; unlink's result is ignored because there may be
    // no log.
    WriteFile(storePath, SeededLargeStore());
    (void)unlink((storePath + ".log").c_str());
    Reload();
    run.CountLeaksFromHere();
    ASSERT_EQ(Dump(HKEY_CURRENT_USER, WSTR("Software")), before);
    RegistryImportError error;
    // Only the import runs inside Armed; the setup and the dumps stay outside it.
    LONG status = run.Armed([&] { return Import(file, &error); });
    ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_NOT_ENOUGH_MEMORY) << status;
    std::string now = Dump(HKEY_CURRENT_USER, WSTR("Software"));
    if (status == ERROR_NOT_ENOUGH_MEMORY) {
      EXPECT_EQ(now, before) << "a failed import left part of itself in this process";
    } else {
      // The import does not name "kept", which must survive the merge. "one" is matched by name
      // alone, so the search for "old" below is what shows its value was replaced.
      for (const char* part : {"\"one\"", "\"two\"", "\"kept\"", "\"deep\"", "\\C]"}) {
        EXPECT_NE(now.find(part), std::string::npos) << part << " in " << now;
      }
      EXPECT_EQ(now.find("old"), std::string::npos) << now;
    }
    // Read back from the files, the store must give the same dump in both outcomes: a failed
    // import left nothing behind, a successful one is there in full.
    Reload();
    EXPECT_EQ(Dump(HKEY_CURRENT_USER, WSTR("Software")), now) << "memory and files disagree";
    Reload();  // what the process holds is dropped, for the leak check
  });
}

// A store whose keys an import deletes, replaces and changes.
std::string StoreToDeleteFrom() {
  return LargeStore() + Utf16Le(
                            "\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"one\"=\"old\"\r\n"
                            "\"kept\"=dword:00000007\r\n\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Gone\\Sub]\r\n\"g\"=\"1\"\r\n\r\n"
                            "[HKEY_CURRENT_USER\\Software\\Swap\\Old]\r\n\"o\"=\"1\"\r\n");
}

TEST_F(ImportBatch, DeletionLinesApplyInOrderAllOrNothing) {
  // The order decides the outcome: Swap loses Old and then gains New; "x" is set, then deleted,
  // and ends absent; "y" is deleted, then set, and ends as "2"; Brief is made through Inner and
  // then deleted with it. "nothere" and Never\There name things the store lacks, which is no
  // error.
  std::string file = RegFile(
      "Windows Registry Editor Version 5.00\n\n"
      "[-HKEY_CURRENT_USER\\Software\\Gone]\n"
      "[-HKEY_CURRENT_USER\\Software\\Swap]\n"
      "[HKEY_CURRENT_USER\\Software\\Swap\\New]\n\"n\"=\"1\"\n"
      "[HKEY_CURRENT_USER\\Software\\A]\n\"kept\"=-\n\"one\"=\"1\"\n\"nothere\"=-\n"
      "[HKEY_CURRENT_USER\\Software\\Fresh]\n\"x\"=\"0\"\n\"x\"=-\n\"y\"=-\n\"y\"=\"2\"\n"
      "[HKEY_CURRENT_USER\\Software\\Brief\\Inner]\n@=\"1\"\n"
      "[-HKEY_CURRENT_USER\\Software\\Brief]\n"
      "[-HKEY_CURRENT_USER\\Software\\Never\\There]\n");
  WriteFile(storePath, StoreToDeleteFrom());
  Reload();
  const std::string before = Dump(HKEY_CURRENT_USER, WSTR("Software"));
  ASSERT_NE(before.find("Gone"), std::string::npos) << before;
  SweepFaults(AllocationFaults(), [&](FaultRun& run) {
    WriteFile(storePath, StoreToDeleteFrom());
    (void)unlink((storePath + ".log").c_str());
    Reload();
    run.CountLeaksFromHere();
    SpendFirstFlushPoint();  // the record is replayed from the log
    RegistryImportError error;
    LONG status = run.Armed([&] { return Import(file, &error); });
    ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_NOT_ENOUGH_MEMORY) << status;
    std::string now = Dump(HKEY_CURRENT_USER, WSTR("Software"));
    if (status == ERROR_NOT_ENOUGH_MEMORY) {
      EXPECT_EQ(now, before) << "a failed import left part of itself in this process";
    } else {
      EXPECT_FALSE(KeyExists(WSTR("Software\\Gone")));
      EXPECT_FALSE(KeyExists(WSTR("Software\\Swap\\Old")));
      EXPECT_TRUE(KeyExists(WSTR("Software\\Swap\\New")));
      EXPECT_FALSE(KeyExists(WSTR("Software\\Brief")));
      EXPECT_FALSE(KeyExists(WSTR("Software\\Never")));
      // The type, a colon, then the bytes: type 1 is REG_SZ, and "1" is 31 00 followed by the
      // terminator 00 00.
      for (const char* part : {"\"one\" 1:31000000", "\"n\" 1:31000000", "\"y\" 1:32000000"}) {
        EXPECT_NE(now.find(part), std::string::npos) << part << " in " << now;
      }
      // The search minds case: "old" is the former value of "one", while the key Swap\Old was
      // checked above.
      for (const char* part : {"kept", "nothere", "\"x\"", "old"}) {
        EXPECT_EQ(now.find(part), std::string::npos) << part << " in " << now;
      }
    }
    if (status == ERROR_SUCCESS) {
      // With the log still there, the Reload below has to take the change from its record.
      EXPECT_TRUE(Exists(storePath + ".log"));
    }
    Reload();
    EXPECT_EQ(Dump(HKEY_CURRENT_USER, WSTR("Software")), now) << "memory and files disagree";
    Reload();  // what the process holds is dropped, for the leak check
  });
}

TEST_F(ImportBatch, ARefusedFileChangesNothingAndSaysWhere) {
  WriteFile(storePath, LargeStore());
  Reload();
  std::string store = ReadFile(storePath);
  struct Case {
    const char* name;
    std::string file;
    // Counted from 1; 0 in the cases refused for their byte-order mark, where no single line is to
    // blame.
    uint32_t line;
    std::string excerpt;
  };
  const Case cases[] = {
      {"a bad line after good ones",
       RegFile("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\A]\n"
               "\"ok\"=\"1\"\nthis \x1b[2J is no line\n"),
       5, "this \\x1b[2J is no line"},
      {"the deletion of a root",
       RegFile("Windows Registry Editor Version 5.00\n\n"
               "[HKEY_CURRENT_USER\\Software\\A]\n\"x\"=\"1\"\n"
               "[-HKEY_CURRENT_USER]\n"),
       5, "[-HKEY_CURRENT_USER]"},
      {"a wrong header", RegFile("REGEDIT5\n\n[HKEY_CURRENT_USER\\Software\\A]\n"), 1, "REGEDIT5"},
      {"an 8-bit file without the header", "[HKEY_CURRENT_USER\\Software\\A]\r\n", 1,
       "[HKEY_CURRENT_USER\\Software\\A]"},
      {"a UTF-8 byte-order mark", "\xef\xbb\xbfWindows Registry Editor Version 5.00\r\n", 0, ""},
      {"a UTF-16BE byte-order mark", std::string("\xfe\xff\0W", 4), 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryImportError error;
    EXPECT_EQ(Import(c.file, &error), ERROR_INVALID_DATA);
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(std::string(error.excerpt), c.excerpt);
    EXPECT_NE(error.what, nullptr);
    // Drops the process's copy, so the checks below are about the files: no key, the same bytes,
    // no log begun.
    Reload();
    EXPECT_FALSE(KeyExists(WSTR("Software\\A")));
    EXPECT_EQ(ReadFile(storePath), store);
    EXPECT_FALSE(Exists(storePath + ".log"));
  }
}

}  // namespace
