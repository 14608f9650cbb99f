// Host stand-in: where the store lies (the source chosen, a link followed,
// the file's type checked, the paths beside it derived) and the folder and
// owner of what is made there.

#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/Store.h"
#include "platform/host/registry/StoreReport.h"
#include "platform/host/registry/StoreResult.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// The store under the home folder (HOME, or when that is unset or empty
// the password database's entry for the effective user, as XDG tools find
// it). A NoLocation fault when the account has none.
StoreResult StoreUnderHome(OwnedText* store) {
  const char* home = getenv("HOME");
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (home == nullptr || home[0] == 0) {
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return StoreResult(StoreFault::NoLocation, StoreFile::Store);
    }
    home = found->pw_dir;
  }
  return store->Assign(home, "/.local/state/wrenfield/registry.reg")
             ? StoreResult()
             : StoreResult(StoreFault::OutOfMemory, StoreFile::Store);
}

// Flushes the folder holding `path`'s entry (`path` is put back as it was).
int FlushParentOf(char* path) {
  char* slash = strrchr(path, '/');
  if (slash == nullptr) return Files().fsyncDirectory(".");
  if (slash == path) return Files().fsyncDirectory("/");
  *slash = 0;
  int result = Files().fsyncDirectory(path);
  int error = errno;
  *slash = '/';
  errno = error;
  return result;
}

}  // namespace

void StorePaths::Clear() {
  store.Clear();
  log.Clear();
  lock.Clear();
  folder.Clear();
  name.Clear();
  ready = false;
}

// The store named by Reset, else WRENFIELD_REGISTRY, else the XDG state
// folder's (or the home folder's) wrenfield/registry.reg.
StoreResult Store::ChooseSource(OwnedText* chosen) {
  const char* configured = getenv("WRENFIELD_REGISTRY");
  if (!overridePath.Empty() || (configured != nullptr && configured[0] != 0)) {
    if (!overridePath.Empty()) configured = overridePath.Get();
    return chosen->Assign(configured) ? StoreResult()
                                      : StoreResult(StoreFault::OutOfMemory, StoreFile::Store);
  }
  const char* state = getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') {
    return chosen->Assign(state, "/wrenfield/registry.reg")
               ? StoreResult()
               : StoreResult(StoreFault::OutOfMemory, StoreFile::Store);
  }
  StoreResult status = StoreUnderHome(chosen);
  if (status.Fault() == StoreFault::NoLocation) {
    if (!loadFailure.failed) {
      ReportLine("(no store)", "HOME is unset and the account has no home folder");
    }
    return Fail(status, kAbsent, kAbsent);
  }
  return status;
}

// The store's, log's and lock's paths and its folder, from the store file's
// path.
StoreResult Store::DerivePaths(const char* store) {
  const char* slash = strrchr(store, '/');
  size_t folderLength = slash == nullptr ? 0
                        : slash == store ? 1
                                         : static_cast<size_t>(slash - store);
  bool ok =
      paths.store.Assign(store) && paths.lock.Assign(store, ".lock") &&
      paths.log.Assign(store, ".log") && paths.name.Assign(slash == nullptr ? store : slash + 1) &&
      (slash == nullptr ? paths.folder.Assign(".") : paths.folder.Assign(store, folderLength));
  if (!ok) {
    paths.Clear();
    return StoreResult(StoreFault::OutOfMemory, StoreFile::Store);
  }
  return StoreResult();
}

// Works out the store's, log's and lock's paths, following a symlinked
// store to its target, and refuses a store that is not a regular file
// before anything is made beside it.
StoreResult Store::EnsurePaths() {
  if (paths.ready) return StoreResult();
  OwnedText configured;
  StoreResult status = ChooseSource(&configured);
  if (!status.Ok()) return status;
  char resolved[PATH_MAX];
  struct stat info;
  const char* store = configured.Get();
  bool link = Files().lstat(store, &info) == 0 && S_ISLNK(info.st_mode);
  if (link) {
    // A symlinked store is written through to its target.
    if (realpath(configured.Get(), resolved) == nullptr) {
      if (!loadFailure.failed) ReportLine(configured.Get(), "a symbolic link to a missing file");
      return Fail(StoreResult(StoreFault::Corrupt, StoreFile::Store), kAbsent, kAbsent);
    }
    store = resolved;
  }
  // Something other than a regular file (a folder, a device, a FIFO, or a
  // link to one) is refused here, before a lock file is made beside it.
  FileDescriptor probe;  // read-only, closed when it goes
  StoreResult opened = OpenStoreFile(StoreFile::Store, store, O_RDONLY, 0, &info, &probe);
  if (opened.Fault() == StoreFault::NotRegularFile) {
    if (!loadFailure.failed) {
      ReportLine(configured.Get(), link ? "a symbolic link to something other than a regular file"
                                        : "not a regular file");
    }
    return Fail(StoreResult(StoreFault::NotRegularFile, StoreFile::Store), kAbsent, kAbsent);
  }
  status = DerivePaths(store);
  if (!status.Ok()) return status;
  paths.ready = true;
  if (!exitRegistered) exitRegistered = atexit(Store::AtExit) == 0;
  return StoreResult();
}

// Creates the store's folder and any missing parents, each 0700 and each
// flushed into its parent.
StoreResult Store::EnsureFolder() {
  struct stat info;
  if (Files().lstat(paths.folder.Get(), &info) == 0) return StoreResult();
  OwnedText copy;
  if (!copy.Assign(paths.folder.Get()))
    return StoreResult(StoreFault::OutOfMemory, StoreFile::Folder);
  char* path = copy.Data();
  size_t length = strlen(path);
  for (size_t i = 1; i <= length; ++i) {
    if (path[i] != '/' && path[i] != 0) continue;
    char held = path[i];
    path[i] = 0;
    StoreResult status;
    if (Files().mkdir(path, 0700) == 0) {
      // The new folder's entry is flushed too, or a power cut could take
      // the folder away with the store and log written into it.
      if (FlushParentOf(path) != 0)
        status = Said(StoreFile::Folder, path, "cannot be flushed", errno);
    } else if (errno != EEXIST) {
      status = Said(StoreFile::Folder, path, "cannot be made", errno);
    }
    path[i] = held;
    if (!status.Ok()) return status;
  }
  return StoreResult();
}

// The owner new files of the store get: the store's, else the folder's. A
// run as root thus leaves a user's store, log and lock the user's.
void Store::TargetOwner(uid_t* owner, gid_t* group) const {
  if (loaded.seen.exists) {
    *owner = loaded.seen.owner;
    *group = loaded.seen.group;
    return;
  }
  struct stat info;
  if (stat(paths.folder.Get(), &info) == 0) {
    *owner = info.st_uid;
    *group = info.st_gid;
  } else {
    *owner = EffectiveUser();
    *group = getegid();
  }
}

// Gives a file the store makes the owner its store has (or would have).
// Root must manage it; another user keeps the group when it can.
int Store::GiveOwner(int fd, const struct stat& info) const {
  uid_t owner;
  gid_t group;
  TargetOwner(&owner, &group);
  if (EffectiveUser() != 0) {
    if (info.st_gid != group) (void)KeepOwner(fd, info, info.st_uid, group);  // best effort
    return 0;
  }
  return KeepOwner(fd, info, owner, group);
}

StoreResult Store::Paths(const char** store, const char** log, const char** lock) {
  StoreResult status = EnsurePaths();
  if (!status.Ok()) return status;
  *store = paths.store.Get();
  *log = paths.log.Get();
  *lock = paths.lock.Get();
  return StoreResult();
}
