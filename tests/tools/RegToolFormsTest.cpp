// wrenfield-reg and the forms of .reg files and output that reg writes and
// takes (each observed under Wine 8): REG_MULTI_SZ lists with empty
// strings, the key path as typed in an export, text with line breaks, the
// roots' short names and indented lines in an import.

#include "ToolRunner.h"
#include "ToolStore.h"

#include <string>
#include <vector>

namespace {

std::string ImportFile(const std::string& body) {
  return RegFile("Windows Registry Editor Version 5.00\n\n" + body);
}

// Imports `body` into the seed store; the tool's run.
ToolRun Import(const std::string& store, const std::string& body) {
  // The exit code is left to the callers, as some of them expect a refusal.
  std::string file = store + ".import.reg";
  WriteFile(file, ImportFile(body));
  ToolRun run = RunTool(store, {"import", file});
  RemoveAll(file);
  return run;
}

struct MultiRow {
  const char* hex;      // the value's bytes
  const char* printed;  // what query prints after the type
};

TEST_F(ToolTest, QueryPrintsEveryStringOfAMultiStringList) {
  // The last NUL ends the list and each one before it ends a string; the strings are printed with
  // a backslash and a 0 between them. In the first row the units are a, 0, 0, b, 0, 0: "a", an
  // empty string and "b", then the end. A lone NUL and no data at all both print as nothing.
  const std::vector<MultiRow> rows = {
      {"61,00,00,00,00,00,62,00,00,00,00,00", "a\\0\\0b"},  // "a", "", "b"
      {"61,00,00,00,00,00,00,00,62,00,00,00,00,00", "a\\0\\0\\0b"},
      {"00,00,61,00,00,00,00,00", "\\0a"},  // "", "a"
      {"61,00,00,00,00,00,00,00", "a\\0"},  // "a", ""
      {"61,00,00,00,62,00,00,00,00,00", "a\\0b"},
      {"00,00", ""},
      {"", ""},
  };
  for (const MultiRow& row : rows) {
    SCOPED_TRACE(row.hex);
    WriteFile(storePath, SeedStore());
    RemoveAll(storePath + ".log");
    ASSERT_EQ(
        Import(storePath, "[HKEY_CURRENT_USER\\M]\n\"L\"=hex(7):" + std::string(row.hex) + "\n")
            .exitCode,
        0);
    ToolRun run = RunTool(storePath, {"query", "HKCU\\M", "/v", "L"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "\nHKEY_CURRENT_USER\\M\n    L    REG_MULTI_SZ    " +
                           std::string(row.printed) + "\n\n");
  }
}

// The export's text (UTF-16LE) as ASCII, CRs dropped.
std::string ExportText(const std::string& store, const std::vector<std::string>& arguments) {
  std::string file = store + ".export.reg";
  std::vector<std::string> command = arguments;
  // The file name goes in after the verb and the key: {"export", key, "/y"} becomes export, key,
  // file, /y. The caller must pass at least those first two.
  command.insert(command.begin() + 2, file);
  ToolRun run = RunTool(store, command);
  // EXPECT and not ASSERT: ASSERT returns without a value, which a function that returns a string
  // cannot do.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string bytes = ReadFile(file);
  RemoveAll(file);
  std::string text;
  // Starts past the two-byte byte-order mark and keeps the low byte of each unit, so the result is
  // right for ASCII only. The bound on i + 1 leaves out an odd last byte.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] != '\r') text += bytes[i];
  }
  return text;
}

TEST_F(ToolTest, ExportSpellsTheKeyAsTypedAndQuotesTextWithLineBreaks) {
  // Raw bytes under type 1 put the line breaks in: 61,00,0a,00,62,00,00,00 is a, LF, b and the
  // terminator. "nul" has a NUL in the middle, and "open" ends without one.
  ASSERT_EQ(Import(storePath,
                   "[HKEY_CURRENT_USER\\Software\\Seed\\Lines]\n"
                   "\"lf\"=hex(1):61,00,0a,00,62,00,00,00\n"
                   "\"crlf\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\n"
                   "\"nul\"=hex(1):61,00,00,00,62,00,00,00\n"
                   "\"open\"=hex(1):61,00,0a,00\n")
                .exitCode,
            0);
  std::string text = ExportText(storePath, {"export", "hkcu\\software\\SEED\\lines", "/y"});
  // The root is written out in full and in capitals, while the rest of the path stays as typed.
  // "crlf" stands before "lf" though it was imported after it.
  EXPECT_EQ(text,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\software\\SEED\\lines]\n"
            "\"crlf\"=\"a\\r\\nb\"\n"
            "\"lf\"=\"a\\nb\"\n"
            // A NUL inside, or no terminator: only bytes carry them back.
            "\"nul\"=hex(1):61,00,00,00,62,00,00,00\n"
            "\"open\"=hex(1):61,00,0a,00\n\n");
  // The keys below keep their own spelling.
  std::string tree = ExportText(storePath, {"export", "HKEY_current_user\\SOFTWARE\\seed", "/y"});
  EXPECT_NE(tree.find("[HKEY_CURRENT_USER\\SOFTWARE\\seed]\n"), std::string::npos) << tree;
  EXPECT_NE(tree.find("[HKEY_CURRENT_USER\\SOFTWARE\\seed\\Sub\\Leaf]\n"), std::string::npos)
      << tree;

  // The quoted form imports back to the same bytes.
  std::string lf = Value("Software\\Seed\\Lines", "lf");
  std::string crlf = Value("Software\\Seed\\Lines", "crlf");
  std::string file = storePath + ".export.reg";
  ASSERT_EQ(RunTool(storePath, {"export", "HKCU\\Software\\Seed\\Lines", file}).exitCode, 0);
  // The values were read before this deletion to compare with later. Without it the old ones would
  // still be there and pass for imported ones.
  ASSERT_EQ(RunTool(storePath, {"delete", "HKCU\\Software\\Seed\\Lines", "/f"}).exitCode, 0);
  ASSERT_EQ(RunTool(storePath, {"import", file}).exitCode, 0);
  EXPECT_EQ(Value("Software\\Seed\\Lines", "lf"), "1:61000a0062000000");
  EXPECT_EQ(Value("Software\\Seed\\Lines", "lf"), lf);
  EXPECT_EQ(Value("Software\\Seed\\Lines", "crlf"), crlf);
  RemoveAll(file);
}

TEST_F(ToolTest, ImportTakesShortRootNamesAndIndentedLines) {
  // The backslash joins "01," to the next line, whose indent is skipped, giving the bytes 01 02.
  // "hklm" in small letters names the same root as HKLM.
  ToolRun run = Import(storePath,
                       "  [HKCU\\Software\\Seed\\Short]\n"
                       "\t\"a\"=\"1\"\n"
                       "   \"b\"=hex:01,\\\n"
                       "      02\n"
                       "[hklm\\Software\\Lm]\n"
                       "@=dword:00000007\n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Value("Software\\Seed\\Short", "a"), "1:31000000");
  EXPECT_EQ(Value("Software\\Seed\\Short", "b"), "3:0102");
  ToolRun lm = RunTool(storePath, {"query", "HKLM\\Software\\Lm", "/ve"});
  EXPECT_EQ(lm.out, "\nHKEY_LOCAL_MACHINE\\Software\\Lm\n    (Default)    REG_DWORD    0x7\n\n");
  // HKEY_CURRENT_CONFIG is no root of the store.
  ToolRun config = Import(storePath, "[HKCC\\Software\\X]\n");
  EXPECT_EQ(config.exitCode, 1);
  EXPECT_NE(config.err.find(":3: an unknown root key"), std::string::npos) << config.err;
}

// Hand-edited files end lines in blanks; reg takes such lines (observed).
TEST_F(ToolTest, ImportTakesLinesThatEndInBlanks) {
  // Blanks follow each kind of ending: a bracket, a closing quote, a number, a continuation
  // backslash and the "-" of a deletion.
  ToolRun run = Import(storePath,
                       "[-HKCU\\Software\\Seed\\Sub] \n"
                       "[HKCU\\Software\\Seed\\Blank] \t\n"
                       "\"a\"=\"1\"  \n"
                       "\"d\"=dword:00000001\t\n"
                       "\"b\"=hex:01,\\ \n"
                       "  02 \n"
                       "\"d\"=- \n"
                       "\"d\"=dword:00000002 \n");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Value("Software\\Seed\\Blank", "a"), "1:31000000");
  EXPECT_EQ(Value("Software\\Seed\\Blank", "d"), "4:02000000");
  EXPECT_EQ(Value("Software\\Seed\\Blank", "b"), "3:0102");
  EXPECT_EQ(Value("Software\\Seed\\Sub", "Inner"), "no key");
  // Blanks inside the quotes are the value's.
  ToolRun inside = Import(storePath, "[HKCU\\Software\\Seed\\Blank]\n\"s\"=\"x \" \n");
  EXPECT_EQ(inside.exitCode, 0) << inside.err;
  // 78 00 20 00 is x and the space before the closing quote; the space after the quote is dropped.
  EXPECT_EQ(Value("Software\\Seed\\Blank", "s"), "1:780020000000");
}

TEST_F(ToolTest, ViewSwitchesAreTakenOnEveryVerbAndChangeNothing) {
  std::string file = storePath + ".view.reg";
  const std::string k = "HKCU\\Software\\Seed";
  // Written with /reg:64, then read with /REG:32 and with no switch: both queries must print the
  // same, as the store has one view.
  EXPECT_EQ(RunTool(storePath, {"add", k, "/v", "V", "/d", "x", "/reg:64", "/f"}).exitCode, 0);
  EXPECT_EQ(RunTool(storePath, {"query", k, "/v", "V", "/REG:32"}).out,
            RunTool(storePath, {"query", k, "/v", "V"}).out);
  // The export holds V, so after the deletion below only the import can bring it back.
  EXPECT_EQ(RunTool(storePath, {"export", k, file, "/reg:32", "/y"}).exitCode, 0);
  EXPECT_EQ(RunTool(storePath, {"delete", k, "/reg:32", "/v", "V", "/f"}).exitCode, 0);
  EXPECT_EQ(Value("Software\\Seed", "V"), "absent");
  EXPECT_EQ(RunTool(storePath, {"import", file, "/reg:64"}).exitCode, 0);
  EXPECT_EQ(Value("Software\\Seed", "V"), "1:78000000");
  const std::string syntax = "reg: Invalid syntax. Type \"REG IMPORT /?\" for help.\n";
  // For import the switch must follow the file, and may be given once.
  EXPECT_EQ(RunTool(storePath, {"import", "/reg:64", file}).err, syntax);
  EXPECT_EQ(RunTool(storePath, {"import", file, "/reg:64", "/reg:32"}).err, syntax);
  // Two switches are refused whether they differ or repeat, and so is /reg:16.
  EXPECT_EQ(RunTool(storePath, {"query", k, "/reg:32", "/reg:64"}).exitCode, 1);
  EXPECT_EQ(RunTool(storePath, {"query", k, "/reg:32", "/reg:32"}).exitCode, 1);
  EXPECT_EQ(RunTool(storePath, {"query", k, "/reg:16"}).exitCode, 1);
  RemoveAll(file);
}

}  // namespace

namespace {

// An 8-bit file (no byte-order mark) with CRLF line ends.
std::string EightBit(const std::string& header, const std::string& body) {
  std::string text = header + "\n\n" + body;
  std::string out;
  // Adds a CR before each LF and passes other bytes through unchanged, so an e9 in the body
  // reaches the file as that single byte.
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST_F(ToolTest, EightBitFilesAreReadAsWindows1252) {
  // "caf\xe9 \x80" is "café €"; text data in hex is converted too, with a
  // terminator added where the bytes have none; other data is not.
  const std::string body =
      "[HKEY_CURRENT_USER\\Software\\Seed\\Ansi]\n"
      "\"A\"=\"caf\xe9 \x80\"\n"
      "\"X\"=hex(2):25,50,e9,00\n"
      "\"S\"=hex(1):61,9f\n"
      "\"M\"=hex(7):61,00,e9,00,00\n"
      "\"B\"=hex:e9,01\n"
      "\"\xe9\"=dword:00000003\n"
      "[HKEY_CURRENT_USER\\Software\\Seed\\Ansi\\K\xe9]\n";
  // Both headers must give the same values: the missing byte-order mark makes the file 8-bit, not
  // the header.
  for (const char* header : {"REGEDIT4", "Windows Registry Editor Version 5.00"}) {
    SCOPED_TRACE(header);
    WriteFile(storePath, SeedStore());
    RemoveAll(storePath + ".log");
    std::string file = storePath + ".ansi.reg";
    WriteFile(file, EightBit(header, body));
    ToolRun run = RunTool(storePath, {"import", file});
    RemoveAll(file);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string k = "Software\\Seed\\Ansi";
    // Byte 80 is the euro sign, U+20AC, stored as ac 20; e9 is U+00E9, stored as e9 00.
    EXPECT_EQ(Value(k, "A"), "1:630061006600e9002000ac200000");
    EXPECT_EQ(Value(k, "X"), "2:25005000e9000000");
    // 9f becomes U+0178, stored as 78 01. The two bytes had no terminator, so 00 00 is added; "X"
    // above brought its own and gets no second one.
    EXPECT_EQ(Value(k, "S"), "1:610078010000");
    EXPECT_EQ(Value(k, "M"), "7:61000000e90000000000");
    EXPECT_EQ(Value(k, "B"), "3:e901");
    EXPECT_EQ(Value(k, "\xc3\xa9"), "4:03000000");
    EXPECT_EQ(Value(k + "\\K\xc3\xa9", "x"), "absent") << "the key is there";
  }
  // The ANSI header in a UTF-16 file is taken too; its text is UTF-16.
  ToolRun wide = Import(storePath, "");  // the header alone
  EXPECT_EQ(wide.exitCode, 0);
  std::string file = storePath + ".v4.reg";
  WriteFile(file,
            RegFile("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Seed\\V4]\n\"w\"=\"\xc3\xa9\"\n"));
  EXPECT_EQ(RunTool(storePath, {"import", file}).exitCode, 0);
  // The text was already UTF-16, so the REGEDIT4 header brings no conversion from 8-bit and the
  // letter is e9 00.
  EXPECT_EQ(Value("Software\\Seed\\V4", "w"), "1:e9000000");
  RemoveAll(file);
}

struct OrderRow {
  const char* name;
  std::string body;
  // Empty, or begins with a backslash, since it is appended to "Software\\Seed" as it stands.
  std::string key;  // below HKCU\Software\Seed
  std::string value;
  std::string holds;
};

TEST_F(ToolTest, DeletionLinesApplyInTheFilesOrder) {
  const std::string k = "[HKEY_CURRENT_USER\\Software\\Seed]\n";
  const std::string sub = "[HKEY_CURRENT_USER\\Software\\Seed\\Sub]\n";
  // "absent" after a key is deleted and made again shows that the key is back without its old
  // values; "no key" shows that it stayed gone. In the row for a key below a deleted one, Seed
  // comes back only as a parent of Sub\Leaf, so "Text" is absent.
  const std::vector<OrderRow> rows = {
      {"a value set, then deleted", k + "\"v\"=\"1\"\n\"v\"=-\n", "", "v", "absent"},
      {"a value deleted, then set", k + "\"Text\"=-\n\"Text\"=\"2\"\n", "", "Text", "1:32000000"},
      {"a stored value deleted", k + "\"Text\"=-\n", "", "Text", "absent"},
      {"the default value deleted", k + "@=-\n", "", "", "absent"},
      {"a key deleted, then made again",
       "[-HKEY_CURRENT_USER\\Software\\Seed\\Sub]\n" + sub + "\"n\"=\"1\"\n", "\\Sub", "Inner",
       "absent"},
      {"a key deleted, then made again, keeps the new value",
       "[-HKEY_CURRENT_USER\\Software\\Seed\\Sub]\n" + sub + "\"n\"=\"1\"\n", "\\Sub", "n",
       "1:31000000"},
      {"a key made, then its parent deleted",
       sub + "\"n\"=\"1\"\n" + "[-HKEY_CURRENT_USER\\Software\\Seed]\n", "\\Sub", "n", "no key"},
      {"a key below a deleted one",
       "[-HKEY_CURRENT_USER\\Software\\Seed]\n"
       "[HKEY_CURRENT_USER\\Software\\Seed\\Sub\\Leaf]\n",
       "", "Text", "absent"},
      {"a key deleted, then made again, spelled as the line spells it",
       "[-HKEY_CURRENT_USER\\Software\\Seed\\Sub]\n[HKEY_CURRENT_USER\\Software\\Seed\\SUB]\n", "",
       "", "spelled SUB"},
      {"the deletion of a key the store lacks",
       "[-HKEY_CURRENT_USER\\Software\\Seed\\Nope\\Deeper]\n", "\\Nope", "x", "no key"},
  };
  for (const OrderRow& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(storePath, SeedStore());
    RemoveAll(storePath + ".log");
    ToolRun run = Import(storePath, row.body);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // A marker, not a value. Key names match without regard to case, so reading a value could not
    // tell Sub from SUB; the query's listing shows the spelling, and the line end after it keeps a
    // longer name from matching.
    if (row.holds == "spelled SUB") {
      ToolRun query = RunTool(storePath, {"query", "HKCU\\Software\\Seed"});
      EXPECT_NE(query.out.find("\\Seed\\SUB\n"), std::string::npos) << query.out;
      continue;
    }
    EXPECT_EQ(Value("Software\\Seed" + row.key, row.value), row.holds);
  }
  // A bad line anywhere: not even the deletions before it are made.
  WriteFile(storePath, SeedStore());
  RemoveAll(storePath + ".log");
  ToolRun bad = Import(storePath, "[-HKEY_CURRENT_USER\\Software\\Seed\\Sub]\n" + k +
                                      "\"Text\"=-\n\"n\"=dword:xyz\n");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find(":6: a dword that is not 1 to 8 hex digits"), std::string::npos)
      << bad.err;
  EXPECT_EQ(Value("Software\\Seed", "Text"), "1:680065006c006c006f000000");
  EXPECT_EQ(Value("Software\\Seed\\Sub", "Inner"),
            "1:6400650065007000"
            "0000");
  // A value right after a deletion line belongs to no key: refused too
  // (reg skips it).
  ToolRun orphan = Import(storePath, "[-HKEY_CURRENT_USER\\Software\\Seed\\Sub]\n\"v\"=\"1\"\n");
  EXPECT_EQ(orphan.exitCode, 1);
  EXPECT_NE(orphan.err.find(":4: a value under a deleted key: \"\"v\"=\"1\"\""), std::string::npos)
      << orphan.err;
  EXPECT_EQ(Value("Software\\Seed\\Sub", "Inner"),
            "1:6400650065007000"
            "0000");
}

}  // namespace
