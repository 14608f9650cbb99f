// wrenfield-reg beside Wine's reg: on a store that is Wine's own export,
// `query` prints Wine's lines and `export` writes Wine's bytes.

#include "RegistryTestSupport.h"
#include "ToolRunner.h"

#include <string>
#include <vector>

namespace {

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

using RegToolBesideWine = StoreTest;

TEST_F(RegToolBesideWine, TheToolQueriesAndExportsAsRegDoes) {
  std::string fixture = ReadFile(std::string(WRENFIELD_REGISTRY_DATA) + "/wine-export.reg");
  WriteFile(storePath, fixture);
  ToolRun query = RunTool(storePath, {"query", "HKCU\\Software\\WrenfieldExport"});
  EXPECT_EQ(query.exitCode, 0);
  EXPECT_EQ(query.err, "");
  const std::string& ours = query.out;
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
  // The export of Wine's `reg export`, byte for byte: a REG_SZ with a line
  // break too, which Wine writes as "line1\r\nline2" and the tool reads back
  // and writes the same way.
  std::string exported = folder + "/tool-export.reg";
  ToolRun exportRun = RunTool(storePath, {"export", "HKCU\\Software\\WrenfieldExport", exported});
  EXPECT_EQ(exportRun.exitCode, 0);
  EXPECT_EQ(exportRun.out + exportRun.err, "");
  EXPECT_EQ(ReadFile(exported), fixture);
  ToolRun missing = RunTool(storePath, {"query", "HKCU\\Software\\Missing"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "reg: Unable to find the specified registry key\n");
  EXPECT_EQ(ReadFile(storePath), fixture) << "the tool only reads";
}

}  // namespace
