// The durable writer the store's folds, the export and the benchmarks share:
// a commit puts the new bytes in place whole, flushed, renamed and with the
// folder flushed, in that order; a dropped writer or a failed step leaves
// the target as it was and no temporary beside it.

#include "RegistryTestSupport.h"
#include "platform/host/registry/DurableFile.h"
#include "tests/common/FileFaults.h"

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using DurableFiles = StoreTest;

const std::string kOld = "the file as it was";
const FileFaultSite kCloseFails{RegistryFileOperation::Close, EIO};
const std::string kNew = "the new bytes, written whole";

// Writes kNew through a writer for `target` and commits it.
int Replace(const std::string& target, DurableFile* file) {
  if (file->Create(target.c_str()) < 0) return -1;
  if (file->Write(reinterpret_cast<const uint8_t*>(kNew.data()), kNew.size()) != 0) return -1;
  return file->Commit();
}

// Records each file operation and the path it concerns.
struct Recorded {
  std::vector<RegistryFileOperation> operations;
  std::vector<std::string> paths;
};

int Record(RegistryFileOperation operation, const char* path, void* context) {
  Recorded* recorded = static_cast<Recorded*>(context);
  recorded->operations.push_back(operation);
  recorded->paths.push_back(path == nullptr ? "" : path);
  return 0;
}

TEST_F(DurableFiles, ACommitFlushesRenamesAndFlushesTheFolderInThatOrder) {
  std::string target = folder + "/out.reg";
  WriteFile(target, kOld);
  std::string names = ListFolder(folder);
  Recorded recorded;
  TestRegistrySetFileHook(Record, &recorded);
  DurableFile file;
  int committed = Replace(target, &file);
  TestRegistrySetFileHook(nullptr, nullptr);
  ASSERT_EQ(committed, 0) << strerror(errno);
  EXPECT_EQ(file.FailedStep(), DurableFile::Step::None);
  EXPECT_EQ(ReadFile(target), kNew);
  EXPECT_EQ(ListFolder(folder), names) << "only the target is left";
  using Op = RegistryFileOperation;
  const std::vector<Op> expected = {Op::MakeTemporary, Op::Write,  Op::Fsync,
                                    Op::Close,         Op::Rename, Op::FsyncDirectory};
  EXPECT_EQ(recorded.operations, expected);
  ASSERT_EQ(recorded.paths.size(), expected.size());
  // The temporary is made beside the target under a name the store's
  // leftover cleaner knows as one of its own for that name.
  std::string temporary = recorded.paths[0];
  ASSERT_EQ(temporary.rfind(folder + "/", 0), 0u) << temporary;
  EXPECT_TRUE(IsStoreTemporary("out.reg", temporary.c_str() + folder.size() + 1)) << temporary;
  EXPECT_FALSE(IsStoreTemporary("other.reg", temporary.c_str() + folder.size() + 1));
  EXPECT_EQ(recorded.paths[4], target);
  EXPECT_EQ(recorded.paths[5], folder);
}

TEST_F(DurableFiles, ADroppedWriterLeavesNoFileAndTheTargetAsItWas) {
  std::string target = folder + "/out.reg";
  std::string absent = folder + "/new.reg";
  WriteFile(target, kOld);
  std::string names = ListFolder(folder);
  for (const std::string& path : {target, absent}) {
    SCOPED_TRACE(path);
    {
      DurableFile file;
      ASSERT_GE(file.Create(path.c_str()), 0);
      ASSERT_EQ(file.Write(reinterpret_cast<const uint8_t*>(kNew.data()), kNew.size()), 0);
      EXPECT_TRUE(Exists(file.TemporaryPath()));
      EXPECT_NE(ListFolder(folder), names);
    }
    EXPECT_EQ(ListFolder(folder), names) << "the temporary went with its owner";
  }
  EXPECT_EQ(ReadFile(target), kOld);
  EXPECT_FALSE(Exists(absent));
}

TEST_F(DurableFiles, AFailedStepIsReportedAndLeavesTheTargetAsItWas) {
  struct Case {
    const char* name;
    const FileFaultSite* site;
    DurableFile::Step step;  // the step Commit says failed, for its faults
    bool replaced;           // the target holds the new bytes after all
  };
  const Case cases[] = {
      {"temporary file, disk full", &kTemporaryDiskFull, DurableFile::Step::None, false},
      {"write, disk full", &kWriteDiskFull, DurableFile::Step::None, false},
      {"fsync, I/O error", &kFsyncFails, DurableFile::Step::Flush, false},
      {"rename, access denied", &kRenameDenied, DurableFile::Step::Rename, false},
      // The rename is done: the new file is in place, but not durably.
      {"close, I/O error", &kCloseFails, DurableFile::Step::Close, false},
      {"folder fsync, I/O error", &kFolderFsyncFails, DurableFile::Step::FlushFolder, true},
  };
  std::string target = folder + "/out.reg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(target, kOld);
    std::string names = ListFolder(folder);
    int result;
    DurableFile::Step step;
    {
      DurableFile file;
      c.site->Arm(1, /*persistent=*/false);
      result = Replace(target, &file);
      int error = errno;
      FaultTally tally = c.site->Disarm();
      EXPECT_EQ(tally.faults, 1u) << "the fault was reached";
      EXPECT_EQ(result, -1);
      EXPECT_EQ(error, c.site->Error());
      step = file.FailedStep();
    }
    EXPECT_EQ(step, c.step);
    EXPECT_EQ(ReadFile(target), c.replaced ? kNew : kOld);
    EXPECT_EQ(ListFolder(folder), names) << "no temporary is left";
  }
}

}  // namespace
