// wrenfield-reg refuses names and data from the command line that are not
// UTF-8, rather than store U+FFFD for their faulty bytes (which would make
// two different names one).

#include "ToolRunner.h"
#include "ToolStore.h"

#include <string>
#include <vector>

namespace {

TEST_F(ToolTest, NamesAndDataThatAreNotUtf8AreRefused) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    const char* what;
  };
  const Row rows[] = {
      {"value name, a stray byte",
       {"add", "HKCU\\Software\\Seed", "/v", "a\xff", "/f"},
       "value name"},
      {"value name, a lone lead",
       {"add", "HKCU\\Software\\Seed", "/v", "a\xfe", "/f"},
       "value name"},
      {"value name, overlong", {"add", "HKCU\\Software\\Seed", "/v", "\xc0\xaf"}, "value name"},
      {"value name, a surrogate",
       {"add", "HKCU\\Software\\Seed", "/v", "\xed\xa0\x80"},
       "value name"},
      {"key name", {"add", "HKCU\\Software\\\xff", "/v", "a"}, "key name"},
      {"data", {"add", "HKCU\\Software\\Seed", "/v", "a", "/d", "x\xe2\x82"}, "data"},
      {"query", {"query", "HKCU\\Software\\Seed", "/v", "a\xff"}, "value name"},
      {"delete", {"delete", "HKCU\\Software\\Seed", "/v", "a\xff", "/f"}, "value name"},
  };
  std::string seed = SeedDump();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolRun run = RunTool(storePath, row.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("reg: The ") + row.what +
                           " is not valid UTF-8, so nothing was read or changed\n");
    EXPECT_EQ(SeedDump(), seed);
  }
  // Well-formed text of every length still goes in: two, three and four bytes.
  ToolRun fine = RunTool(storePath, {"add", "HKCU\\Software\\Seed", "/v",
                                     "\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82", "/d", "ok"});
  EXPECT_EQ(fine.exitCode, 0) << fine.err;
  EXPECT_NE(Value("Software\\Seed", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"), "absent");
}

}  // namespace
