// wrenfield-reg on a failing disk: a verb whose change did not reach a
// successful flush point exits 1 and says so, never the success line; a
// fold that fails on a full disk after the log was flushed is a success
// (the change is durable in the log); an export is durable or says it is
// not.

#include "ToolRunner.h"
#include "ToolStore.h"
#include "platform/host/registry/FileOps.h"

#include <errno.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using FaultyRun = ToolRun;

// The tool built with a file-fault hook: `fault` is
// "<operation>:<n>:<errno>:persistent" (FileFaultProgram.cpp).
FaultyRun RunFaulty(const std::string& store, const std::string& fault,
                    const std::vector<std::string>& arguments) {
  return RunToolBuild(WRENFIELD_REG_FAULT_TOOL, store, arguments,
                      {"WRENFIELD_TEST_FILE_FAULT=" + fault}, ChildOptions{});
}

std::string Fault(RegistryFileOperation operation, int nth, int error) {
  return std::to_string(static_cast<int>(operation)) + ":" + std::to_string(nth) + ":" +
         std::to_string(error) + ":persistent";
}

struct Verb {
  const char* name;
  std::vector<std::string> arguments;
  const char* key;
  const char* value;
  bool present;  // the value is there once the change is made
};

TEST_F(ToolTest, AVerbWhoseFlushPointFailsExitsOneAndSaysSo) {
  std::string import = folder + "/in.reg";
  WriteFile(import, RegFile("Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\Software\\Seed]\n\"Imported\"=\"yes\"\n\n"));
  const Verb verbs[] = {
      {"add",
       {"add", "HKCU\\Software\\Seed", "/v", "New", "/d", "x", "/f"},
       "Software\\Seed",
       "New",
       true},
      {"delete",
       {"delete", "HKCU\\Software\\Seed", "/v", "Text", "/f"},
       "Software\\Seed",
       "Text",
       false},
      {"import", {"import", import}, "Software\\Seed", "Imported", true},
  };
  for (const Verb& verb : verbs) {
    SCOPED_TRACE(verb.name);
    // Every fsync fails: nothing is durable, and the verb says so.
    WriteFile(storePath, SeedStore());
    Reload();
    FaultyRun failed =
        RunFaulty(storePath, Fault(RegistryFileOperation::Fsync, 1, EIO), verb.arguments);
    EXPECT_EQ(failed.exitCode, 1) << failed.out << failed.err;
    EXPECT_EQ(failed.out.find("successfully"), std::string::npos) << failed.out;
    EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("reg: The change was made but not flushed to disk (the disk failed "
                              "to write it); a power cut may lose it"),
              std::string::npos)
        << failed.err;
    // A full disk fails the fold after the log was written: the log is
    // flushed instead, and the change is durable.
    WriteFile(storePath, SeedStore());
    (void)unlink((storePath + ".log").c_str());
    Reload();
    FaultyRun full =
        RunFaulty(storePath, Fault(RegistryFileOperation::Write, 2, ENOSPC), verb.arguments);
    EXPECT_EQ(full.exitCode, 0) << full.out << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_TRUE(Exists(storePath + ".log"));
    EXPECT_EQ(Value(verb.key, verb.value) != "absent", verb.present);
    (void)unlink((storePath + ".log").c_str());
  }
}

// Each step of writing the export failing in turn: before the rename the
// file is left as it was, with no temporary beside it; a failed flush of
// the folder after it is said, as the new file may not survive a power cut.
TEST_F(ToolTest, AnExportWhoseFileCannotBeMadeDurableFailsAndSaysSo) {
  struct Case {
    const char* name;
    RegistryFileOperation operation;
    int error;
    const char* says;
    bool replaced;
  };
  const Case cases[] = {
      {"write, disk full", RegistryFileOperation::Write, ENOSPC,
       "Unable to export to '%': No space left on device", false},
      {"fsync, I/O error", RegistryFileOperation::Fsync, EIO,
       "Unable to export to '%': Input/output error", false},
      {"rename, access denied", RegistryFileOperation::Rename, EACCES,
       "Unable to export to '%': Permission denied", false},
      {"folder fsync, I/O error", RegistryFileOperation::FsyncDirectory, EIO,
       "The export to '%' was written but not flushed to disk (Input/output error); a power cut "
       "may lose it",
       true},
  };
  std::string out = folder + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  std::string destination = out + "/export.reg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(destination, "the previous export");
    std::string names = ListFolder(out);
    FaultyRun run = RunFaulty(storePath, Fault(c.operation, 1, c.error),
                              {"export", "HKCU\\Software\\Seed", destination, "/y"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    std::string says = c.says;
    says.replace(says.find('%'), 1, destination);
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    std::string now = ReadFile(destination);
    if (c.replaced) {
      EXPECT_NE(now.find(Utf16Le("[HKEY_CURRENT_USER\\Software\\Seed]")), std::string::npos);
    } else {
      EXPECT_EQ(now, "the previous export");
    }
    EXPECT_EQ(ListFolder(out), names) << "no temporary is left";
  }
}

}  // namespace
