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
  command.insert(command.begin() + 2, file);
  ToolRun run = RunTool(store, command);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string bytes = ReadFile(file);
  RemoveAll(file);
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] != '\r') text += bytes[i];
  }
  return text;
}

TEST_F(ToolTest, ExportSpellsTheKeyAsTypedAndQuotesTextWithLineBreaks) {
  ASSERT_EQ(Import(storePath,
                   "[HKEY_CURRENT_USER\\Software\\Seed\\Lines]\n"
                   "\"lf\"=hex(1):61,00,0a,00,62,00,00,00\n"
                   "\"crlf\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\n"
                   "\"nul\"=hex(1):61,00,00,00,62,00,00,00\n"
                   "\"open\"=hex(1):61,00,0a,00\n")
                .exitCode,
            0);
  std::string text = ExportText(storePath, {"export", "hkcu\\software\\SEED\\lines", "/y"});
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
  ASSERT_EQ(RunTool(storePath, {"delete", "HKCU\\Software\\Seed\\Lines", "/f"}).exitCode, 0);
  ASSERT_EQ(RunTool(storePath, {"import", file}).exitCode, 0);
  EXPECT_EQ(Value("Software\\Seed\\Lines", "lf"), "1:61000a0062000000");
  EXPECT_EQ(Value("Software\\Seed\\Lines", "lf"), lf);
  EXPECT_EQ(Value("Software\\Seed\\Lines", "crlf"), crlf);
  RemoveAll(file);
}

TEST_F(ToolTest, ImportTakesShortRootNamesAndIndentedLines) {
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

TEST_F(ToolTest, ViewSwitchesAreTakenOnEveryVerbAndChangeNothing) {
  std::string file = storePath + ".view.reg";
  const std::string k = "HKCU\\Software\\Seed";
  EXPECT_EQ(RunTool(storePath, {"add", k, "/v", "V", "/d", "x", "/reg:64", "/f"}).exitCode, 0);
  EXPECT_EQ(RunTool(storePath, {"query", k, "/v", "V", "/REG:32"}).out,
            RunTool(storePath, {"query", k, "/v", "V"}).out);
  EXPECT_EQ(RunTool(storePath, {"export", k, file, "/reg:32", "/y"}).exitCode, 0);
  EXPECT_EQ(RunTool(storePath, {"delete", k, "/reg:32", "/v", "V", "/f"}).exitCode, 0);
  EXPECT_EQ(Value("Software\\Seed", "V"), "absent");
  EXPECT_EQ(RunTool(storePath, {"import", file, "/reg:64"}).exitCode, 0);
  EXPECT_EQ(Value("Software\\Seed", "V"), "1:78000000");
  const std::string syntax = "reg: Invalid syntax. Type \"REG IMPORT /?\" for help.\n";
  EXPECT_EQ(RunTool(storePath, {"import", "/reg:64", file}).err, syntax);
  EXPECT_EQ(RunTool(storePath, {"import", file, "/reg:64", "/reg:32"}).err, syntax);
  EXPECT_EQ(RunTool(storePath, {"query", k, "/reg:32", "/reg:64"}).exitCode, 1);
  EXPECT_EQ(RunTool(storePath, {"query", k, "/reg:32", "/reg:32"}).exitCode, 1);
  EXPECT_EQ(RunTool(storePath, {"query", k, "/reg:16"}).exitCode, 1);
  RemoveAll(file);
}

}  // namespace
