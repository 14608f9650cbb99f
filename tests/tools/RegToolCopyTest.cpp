// wrenfield-reg copy: values, and with /s the tree, into another key, as
// one change; refused without /f where a value would be overwritten.

#include "ToolRunner.h"
#include "ToolStore.h"

#include <string>
#include <vector>

namespace {

// The source key as typed on the command line. Value() takes paths below HKCU, so there the same
// key is "Software\\Seed".
const std::string K = "HKCU\\Software\\Seed";

// One command and what it must leave. A row with a key is checked by reading a single value back;
// a row without one expects a refusal, and then value and holds are not read.
struct CopyRow {
  const char* name;
  std::vector<std::string> arguments;  // after "copy"
  int exitCode;
  std::string err;
  std::string key;  // below HKCU; empty: the store is as it was
  // Empty stands for the key's default value.
  std::string value;
  std::string holds;
};

TEST_F(ToolTest, CopyCopiesValuesAndWithSTheTree) {
  // In holds, "4:2a000000" is a REG_DWORD of 42, low byte first, and "1:" begins a REG_SZ in
  // UTF-16LE with its terminator. "no key" means the key is missing, "absent" that the key is
  // there without the value, which is how the row for Leaf shows that an empty key was copied.
  const std::vector<CopyRow> rows = {
      {"the values only",
       {K, "HKCU\\Copy", "/f"},
       0,
       "",
       "Copy",
       "Text",
       "1:680065006c006c006f000000"},
      {"not the subkeys without /s", {K, "HKCU\\Copy"}, 0, "", "Copy\\Sub", "Inner", "no key"},
      {"the default value too",
       {K, "HKCU\\Copy"},
       0,
       "",
       "Copy",
       "",
       "1:73006500650064002000640065006600610075006c0074000000"},
      {"the tree with /s",
       {K, "HKCU\\Copy", "/s"},
       0,
       "",
       "Copy\\Sub",
       "Inner",
       "1:6400650065007000"
       "0000"},
      {"an empty key below with /s",
       {K, "HKCU\\Copy", "/S"},
       0,
       "",
       "Copy\\Sub\\Leaf",
       "x",
       "absent"},
      {"into a key below the source, values only",
       {K, K + "\\Sub\\Copy"},
       0,
       "",
       "Software\\Seed\\Sub\\Copy",
       "Number",
       "4:2a000000"},
      {"into a key below the source with /s",
       {K, K + "\\Sub\\Copy", "/s", "/f"},
       1,
       "reg: The destination key is below the source key, so /s would copy the copy\n",
       "",
       "",
       ""},
      {"onto itself, spelled otherwise",
       {K, "hkcu\\SOFTWARE\\seed", "/f"},
       1,
       "reg: The source and destination keys cannot be the same\n",
       "",
       "",
       ""},
      {"onto itself, with a doubled backslash",
       {"HKCU\\Software\\\\Seed", K, "/f"},
       1,
       "reg: The source and destination keys cannot be the same\n",
       "",
       "",
       ""},
      {"into its own tree with /s, the source with a doubled backslash",
       {"HKCU\\Software\\\\Seed", K + "\\Sub\\Copy", "/s", "/f"},
       1,
       "reg: The destination key is below the source key, so /s would copy the copy\n",
       "",
       "",
       ""},
      {"into its own tree with /s, the destination with a doubled backslash",
       {K, K + "\\\\Sub\\Copy", "/s", "/f"},
       1,
       "reg: The destination key is below the source key, so /s would copy the copy\n",
       "",
       "",
       ""},
      {"into a path with a doubled backslash, one separator as the API takes it",
       {K, "HKCU\\New\\\\Copy"},
       0,
       "",
       "New\\Copy",
       "Number",
       "4:2a000000"},
      {"into a path that begins with a backslash",
       {K, "HKCU\\\\Copy"},
       1,
       "reg: Unable to access or create the specified registry key\n",
       "",
       "",
       ""},
      {"a value it would overwrite, without /f",
       {K + "\\Sub", K + "\\Sub\\Leaf", "/f"},
       0,
       "",
       "Software\\Seed\\Sub\\Leaf",
       "Inner",
       "1:6400650065007000"
       "0000"},
      {"a missing source",
       {K + "\\Nope", "HKCU\\Copy", "/f"},
       1,
       "reg: Unable to find the specified registry key\n",
       "",
       "",
       ""},
      {"a view switch", {K, "HKCU\\Copy", "/reg:32"}, 0, "", "Copy", "Number", "4:2a000000"},
      {"no destination",
       {K},
       1,
       "reg: Invalid syntax. Type \"REG COPY /?\" for help.\n",
       "",
       "",
       ""},
      {"a bad destination", {K, "BAD\\x"}, 1, "reg: Invalid system key\n", "", "", ""},
      {"/v is no switch of copy",
       {K, "HKCU\\Copy", "/v", "Text"},
       1,
       "reg: Invalid syntax. Type \"REG COPY /?\" for help.\n",
       "",
       "",
       ""},
      {"/s twice",
       {K, "HKCU\\Copy", "/s", "/s"},
       1,
       "reg: Invalid syntax. Type \"REG COPY /?\" for help.\n",
       "",
       "",
       ""},
  };
  // Taken before any copy runs, as the state a refused row must leave behind.
  std::string seed = SeedDump();
  for (const CopyRow& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(storePath, SeedStore());
    // A log left by the row before would be replayed over the fresh seed.
    RemoveAll(storePath + ".log");
    std::vector<std::string> arguments = row.arguments;
    arguments.insert(arguments.begin(), "copy");
    ToolRun run = RunTool(storePath, arguments);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.out, "");  // reg copy prints nothing when done (observed)
    EXPECT_EQ(run.err, row.err);
    if (row.key.empty()) {
      EXPECT_EQ(SeedDump(), seed) << "the store changed";
      // "absent" would fail here: a refused copy may not leave even an empty destination key.
      EXPECT_EQ(Value("Copy", "Text"), "no key");
    } else {
      EXPECT_EQ(Value(row.key, row.value), row.holds);
    }
  }
}

TEST_F(ToolTest, CopyWithoutFRefusesToOverwriteAndCopiesNothing) {
  // Plants the conflict one level down, in Sub. The values at the top clash with nothing, yet they
  // must stay uncopied too.
  ASSERT_EQ(RunTool(storePath, {"add", "HKCU\\Copy\\Sub", "/v", "Inner", "/d", "mine"}).exitCode,
            0);
  ToolRun run = RunTool(storePath, {"copy", K, "HKCU\\Copy", "/s"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "reg: The registry value 'Inner' already exists in 'HKEY_CURRENT_USER\\Copy\\Sub'; "
            "nothing copied without /f\n");
  // The add above made Copy on its way to Sub, so the key exists and only the value is missing.
  EXPECT_EQ(Value("Copy", "Text"), "absent") << "nothing of the copy was made";
  EXPECT_EQ(Value("Copy\\Sub", "Inner"), "1:6d0069006e0065000000");
  // A value the source lacks, to tell a merge from a replacement of the whole key.
  ASSERT_EQ(RunTool(storePath, {"add", "HKCU\\Copy", "/v", "Own", "/d", "x"}).exitCode, 0);
  run = RunTool(storePath, {"copy", K, "HKCU\\Copy", "/s", "/f"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Value("Copy\\Sub", "Inner"),
            "1:6400650065007000"
            "0000");
  EXPECT_EQ(Value("Copy", "Own"), "1:78000000") << "values only KEY2 has stay";
  EXPECT_EQ(Value("Copy\\Sub\\Leaf", "x"), "absent");
}

// CE takes 16 levels: a copy whose deepest key would be the 17th is
// refused whole, though its upper keys would fit.
TEST_F(ToolTest, ACopyPastThePlatformsLimitsCopiesNothing) {
  // 15 levels below the root. The seed reaches down to Sub\Leaf, so the copy would need D15\Sub as
  // the 16th level and D15\Sub\Leaf as the 17th.
  std::string deep = "HKCU\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9\\D10\\D11\\D12\\D13\\D14\\D15";
  ToolRun run = RunTool(storePath, {"copy", K, deep, "/s", "/f"}, {"WRENFIELD_PLATFORM=ce"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("reg: Unable to copy: a key path deeper than this platform allows"),
            std::string::npos)
      << run.err;
  // Not even the first level of the destination is left behind.
  EXPECT_EQ(Value("D1", "x"), "no key");
  // The same command passes under the desktop platform, so the refusal above came from the limit
  // and not from the arguments.
  run = RunTool(storePath, {"copy", K, deep, "/s", "/f"}, {"WRENFIELD_PLATFORM=desktop"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

}  // namespace
