// The store's files: modes of new and existing files, names a careless
// writer would use, and symbolic links to the store.

#include "RegistryTestSupport.h"
#include "StoreHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using StoreFiles = StoreTest;

// A new store, its log and its lock get 0666 less the umask, a new folder
// 0700; an existing store (and the log beside it) keeps its mode, and so
// does an existing lock file.
TEST_F(StoreFiles, ModesOfNewAndExistingFiles) {
  struct Case {
    const char* name;
    int storeMode;  // -1: no store yet
    int lockMode;   // -1: no lock file yet
    mode_t expectedStore, expectedLog, expectedLock;
  };
  const Case cases[] = {
      {"new store", -1, -1, 0644, 0644, 0644},
      {"existing store 0600", 0600, -1, 0600, 0600, 0644},
      {"existing store 0640", 0640, -1, 0640, 0640, 0644},
      {"existing lock file 0600", 0640, 0600, 0640, 0640, 0600},
  };
  mode_t previous = umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRegistryUseStore(nullptr);
    RemoveAll(folder + "/f");
    std::string place = folder + "/f/state";
    storePath = place + "/registry.reg";
    if (c.storeMode >= 0) {
      ASSERT_EQ(system(("mkdir -p '" + place + "'").c_str()), 0);
      WriteLargeStore(storePath);
      ASSERT_EQ(chmod(storePath.c_str(), static_cast<mode_t>(c.storeMode)), 0);
    }
    if (c.lockMode >= 0) {
      WriteFile(storePath + ".lock", "");
      ASSERT_EQ(chmod((storePath + ".lock").c_str(), static_cast<mode_t>(c.lockMode)), 0);
    }
    Reload();
    // A change small enough to stay in the log of an existing store.
    ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, "\x01"), ERROR_SUCCESS);
    if (c.storeMode >= 0) {
      EXPECT_EQ(StatOf(storePath + ".log").st_mode & 0777, c.expectedLog);
    }
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
    EXPECT_EQ(StatOf(storePath).st_mode & 0777, c.expectedStore);
    EXPECT_EQ(StatOf(storePath + ".lock").st_mode & 0777, c.expectedLock);
    if (c.storeMode < 0) {
      EXPECT_EQ(StatOf(folder + "/f").st_mode & 0777, 0700u);
      EXPECT_EQ(StatOf(place).st_mode & 0777, 0700u);
    }
  }
  umask(previous);
  storePath = folder + "/registry.reg";
  Reload();
}

// Files planted where a careless writer would put its temporary file are
// never followed or written: the temporary file has a fresh random name
// made exclusively (mkostemp). A leftover-looking symlink stays a symlink.
TEST_F(StoreFiles, FilesPlantedAtPredictableNamesAreNotFollowed) {
  std::string victim = folder + "/victim";
  WriteFile(victim, "untouched");
  const char* const kPlanted[] = {"registry.reg.tmp", "registry.reg.new", ".registry.reg.tmp",
                                  ".registry.reg.XXXXXX", "registry.reg~"};
  for (const char* name : kPlanted) {
    ASSERT_EQ(symlink(victim.c_str(), (folder + "/" + name).c_str()), 0) << name;
  }
  for (int save = 0; save < 3; ++save) {
    ASSERT_EQ(SetBytes(HKEY_LOCAL_MACHINE, WSTR("v"), REG_BINARY, std::string(1, 'a' + save)),
              ERROR_SUCCESS);
    ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  }
  EXPECT_EQ(ReadFile(victim), "untouched");
  for (const char* name : kPlanted) {
    SCOPED_TRACE(name);
    struct stat link;
    ASSERT_EQ(lstat((folder + "/" + name).c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
  }
  Reload();
  EXPECT_NE(Dump(HKEY_LOCAL_MACHINE, WSTR("")).find("\"v\" 3:63"), std::string::npos);
}

TEST_F(StoreFiles, ASymlinkedStoreIsWrittenThroughToItsTarget) {
  ASSERT_EQ(mkdir((folder + "/real").c_str(), 0700), 0);
  std::string target = folder + "/real/target.reg";
  WriteFile(target, RegFile(Header()));
  ASSERT_EQ(symlink(target.c_str(), storePath.c_str()), 0);
  Reload();
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, WSTR("Linked")));
  ASSERT_EQ(TestRegistryFold(), ERROR_SUCCESS);
  struct stat link;
  ASSERT_EQ(lstat(storePath.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_NE(ReadFile(target).find(Utf16Le("[HKEY_LOCAL_MACHINE\\Linked]")), std::string::npos);
  EXPECT_EQ(ListFolder(folder + "/real"), "target.reg target.reg.lock");
}

TEST_F(StoreFiles, ADanglingSymlinkIsAnErrorAndNothingIsCreatedThroughIt) {
  std::string target = folder + "/missing/target.reg";
  ASSERT_EQ(symlink(target.c_str(), storePath.c_str()), 0);
  Reload();
  CapturedStderr captured;
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("k"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            kCorruptStore);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("k"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            kCorruptStore);
  std::string message = captured.Text();
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_FALSE(Exists(folder + "/missing"));
}

}  // namespace
