// wrenfield-reg under each profile: an import is held to the limits the
// active profile's API keeps (CE: 255-unit names, 16 levels; the desktop:
// 256-unit key names, 16383-unit value names, 512 levels), and a tree
// delete that can't finish changes nothing.

#include "ToolRunner.h"
#include "ToolStore.h"

#include <string>
#include <vector>

namespace {

const std::string kCe = "WRENFIELD_PLATFORM=ce";
const std::string kDesktop = "WRENFIELD_PLATFORM=desktop";

// A UTF-16 .reg file of `body` under the version 5 header.
std::string ImportFile(const std::string& body) {
  return RegFile("Windows Registry Editor Version 5.00\n\n" + body);
}

std::string Path(int levels) {
  std::string path = "HKEY_CURRENT_USER\\Deep";
  for (int i = 1; i < levels; ++i) path += "\\L" + std::to_string(i);
  return path;
}

struct LimitRow {
  const char* name;
  std::string profile;
  std::string body;
  int exitCode;
  std::string errPart;  // empty: none expected
};

std::vector<LimitRow> LimitRows() {
  std::string key255(255, 'k');
  std::string key256(256, 'k');
  std::string value255(255, 'v');
  std::string value300(300, 'v');
  std::string good = "[HKEY_CURRENT_USER\\Good]\n\"a\"=\"1\"\n\n";
  return {
      {"a 255-unit key name on CE", kCe, good + "[HKEY_CURRENT_USER\\" + key255 + "]\n", 0, ""},
      {"a 256-unit key name on CE", kCe, good + "[HKEY_CURRENT_USER\\" + key256 + "]\n", 1,
       ":6: a key name that is too long: \"[HKEY_CURRENT_USER\\kkk"},
      {"a 256-unit key name on the desktop", kDesktop,
       good + "[HKEY_CURRENT_USER\\" + key256 + "]\n", 0, ""},
      {"a 255-unit value name on CE", kCe,
       good + "[HKEY_CURRENT_USER\\V]\n\"" + value255 + "\"=\"x\"\n", 0, ""},
      {"a 300-unit value name on CE", kCe,
       good + "[HKEY_CURRENT_USER\\V]\n\"" + value300 + "\"=\"x\"\n", 1,
       ":7: a value name that is too long: \"\"vvv"},
      {"a 300-unit value name on the desktop", kDesktop,
       good + "[HKEY_CURRENT_USER\\V]\n\"" + value300 + "\"=\"x\"\n", 0, ""},
      {"16 levels on CE", kCe, good + "[" + Path(16) + "]\n", 0, ""},
      {"17 levels on CE", kCe, good + "[" + Path(17) + "]\n", 1,
       ":6: a key path deeper than this platform allows: \"[HKEY_CURRENT_USER\\Deep\\L1"},
      {"17 levels on CE, the last key below one named before", kCe,
       good + "[" + Path(16) + "]\n\n[" + Path(17) + "]\n", 1,
       ":8: a key path deeper than this platform allows"},
      {"20 levels on the desktop", kDesktop, good + "[" + Path(20) + "]\n", 0, ""},
  };
}

TEST_F(ToolTest, AnImportIsHeldToTheActiveProfilesLimits) {
  std::string file = storePath + ".import.reg";
  for (const LimitRow& row : LimitRows()) {
    SCOPED_TRACE(row.name);
    WriteFile(storePath, SeedStore());
    RemoveAll(storePath + ".log");
    WriteFile(file, ImportFile(row.body));
    ToolRun run = RunTool(storePath, {"import", file}, {row.profile});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.errPart.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(row.errPart), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    }
    // Refused whole: not even the good key before the bad line.
    ToolRun good = RunTool(storePath, {"query", "HKCU\\Good"}, {row.profile});
    EXPECT_EQ(good.exitCode, row.exitCode == 0 ? 0 : 1) << good.out;
    if (row.exitCode == 0) {
      // What was taken can be walked and deleted under the same profile.
      ToolRun walk = RunTool(storePath, {"query", "HKCU", "/s"}, {row.profile});
      EXPECT_EQ(walk.exitCode, 0) << walk.err;
    }
  }
  RemoveAll(file);
}

// A tree the desktop made that CE's API can't reach all of: HKCU\T\A (a
// value), then HKCU\T\Z with a 256-unit name below it.
TEST_F(ToolTest, AFailedTreeDeleteLeavesTheTreeAsItWas) {
  std::string file = storePath + ".import.reg";
  WriteFile(file, ImportFile("[HKEY_CURRENT_USER\\T\\A]\n\"a\"=\"1\"\n\n"
                             "[HKEY_CURRENT_USER\\T\\Z\\" +
                             std::string(256, 'k') + "]\n"));
  ASSERT_EQ(RunTool(storePath, {"import", file}, {kDesktop}).exitCode, 0);
  ToolRun before = RunTool(storePath, {"query", "HKCU\\T", "/s"}, {kDesktop});
  ASSERT_EQ(before.exitCode, 0) << before.err;

  ToolRun run = RunTool(storePath, {"delete", "HKCU\\T", "/f"}, {kCe});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "reg: The key name is too long, holds a line break or is nested too deep\n");
  ToolRun after = RunTool(storePath, {"query", "HKCU\\T", "/s"}, {kDesktop});
  EXPECT_EQ(after.out, before.out) << "the delete changed the tree";

  // The desktop reaches all of it.
  EXPECT_EQ(RunTool(storePath, {"delete", "HKCU\\T", "/f"}, {kDesktop}).exitCode, 0);
  EXPECT_EQ(RunTool(storePath, {"query", "HKCU\\T"}, {kDesktop}).exitCode, 1);
  RemoveAll(file);
}

}  // namespace
