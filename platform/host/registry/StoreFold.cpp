// Host stand-in: folding the log into the store (a new store written beside
// it, flushed and renamed into place, then the log removed durably), and
// the flush points that fold it or flush it.

#include "platform/host/registry/DurableFile.h"
#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/Store.h"
#include "platform/host/registry/StoreReport.h"
#include "platform/host/registry/StoreResult.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Store and log within this are small: a flush point folds them, so the
// few changes of one run cost one rewrite, not one each.
constexpr uint64_t kLogFloor = 64 * 1024;
// A log may grow to the store's size before it is folded, and to this
// beside a small or absent store: a fold costs three flushes, so changing
// values again and again costs one every few thousand changes, and a load
// beside a small store reads at most this much log.
constexpr uint64_t kLogGrowthFloor = 1024 * 1024;

struct FoldTarget {
  DurableFile* file;
  int error;  // errno of a failed write
};

bool WriteToFold(const uint8_t* bytes, uint32_t size, void* context) {
  FoldTarget* target = static_cast<FoldTarget*>(context);
  if (target->file->Write(bytes, size) == 0) return true;
  target->error = errno;
  return false;
}

}  // namespace

void Store::FoldIfLarge() {
  uint64_t storeSize = loaded.seen.exists ? loaded.seen.size : 0;
  uint64_t limit = storeSize > kLogGrowthFloor ? storeSize : kLogGrowthFloor;
  if (logState.consumed > limit) (void)Fold();  // the log keeps everything
}

// The new store's hash is left to EnsureStoreHash, which takes it of the
// file written, should a later change start a log (the tree written out
// again may differ: reading a section kept in its stored order sorts it).
StoreResult Store::Fold() {
  if (!HasLog()) {
    flushState.appendedSinceFold = false;
    return StoreResult();  // nothing to fold
  }
  StoreResult status = EnsureFolder();
  if (!status.Ok()) return status;
  // Asked afresh: a change may have gone by the remembered answer
  // (WriteReady), and here the store would be replaced.
  status = CheckReplaceableRemembered();
  if (!status.Ok()) return status;
  DurableFile temporary;
  int fd = temporary.Create(paths.store.Get());
  if (fd < 0)
    return Said(StoreFile::Folder, paths.folder.Get(), "no temporary file can be made there",
                errno);
  struct stat info;
  mode_t mode = loaded.seen.exists ? static_cast<mode_t>(loaded.seen.mode) : NewFileMode();
  // The mode and owner are set before the data goes out, so the flush
  // covers them too.
  const char* doing = "cannot be written";
  bool ok = Files().fchmod(fd, mode) == 0 && Files().fstat(fd, &info) == 0;
  if (ok && GiveOwner(fd, info) != 0) ok = false, doing = "cannot be given the store's owner";
  int error = errno;
  FoldTarget target{&temporary, 0};
  if (ok) {
    ok = WriteStore(tree, StoreSink{WriteToFold, &target});
    error = !ok && target.error == 0 ? ENOMEM : target.error;
  }
  if (ok && Files().fstat(fd, &info) != 0) ok = false, error = errno;
  bool folderUnflushed = false;
  if (ok && temporary.Commit() != 0) {
    error = errno;
    DurableFile::Step step = temporary.FailedStep();
    if (step == DurableFile::Step::Rename)
      return Said(StoreFile::Store, paths.store.Get(), "cannot be replaced", error);
    folderUnflushed = step == DurableFile::Step::FlushFolder;  // the new store is in place
    ok = folderUnflushed;
  }
  if (!ok)
    return Said(StoreFile::Temporary, temporary.TemporaryPath(), doing,
                error);  // the old store stays as it was
  loaded = LoadedStore{FromStat(info), 0, false};
  kept.replaceableFor = loaded.seen;  // its mode and owner, as checked above
  kept.logFile.Close();
  kept.logTimesUnknown = false;
  logState = LogState{};
  flushState.appendedSinceFold = false;
  // Until the rename is durable the log may be all that holds changes other
  // processes flushed: it stays (a load finds its changes in the store by
  // content) and the next writer replaces it.
  if (folderUnflushed)
    return Said(StoreFile::Folder, paths.folder.Get(), "cannot be flushed", error);
  RemoveLeftovers();
  // The log the new store took in goes, durably before the fold counts as
  // done: a power cut that brought it back would apply its changes over
  // the newer store, undoing whatever was changed after them (a log names
  // the store content it extends, and the store may come to hold that
  // content again).
  if (Files().unlink(paths.log.Get()) != 0) {
    if (errno != ENOENT) return Said(StoreFile::Log, paths.log.Get(), "cannot be removed", errno);
  } else if (Files().fsyncDirectory(paths.folder.Get()) != 0) {
    return Said(StoreFile::Folder, paths.folder.Get(), "cannot be flushed", errno);
  }
  flushState.unflushed = false;  // the new store holds every change
  return StoreResult();
}

// Removes the temporary files of writers that died mid-fold. The exclusive
// lock is held, so no live writer of this store owns one. Only names the
// store makes (with their check digits), only regular files owned by this
// user or the store's owner; links are never followed. The folder is read
// with getdents64 into a buffer on the stack (no allocation). A folder that
// can't be read is said, and the fold goes on: a file left behind costs
// room, never a change.
void Store::RemoveLeftovers() {
  const char* folder = paths.folder.Get();
  const char* doing = "cannot be read for the temporary files of writers that died";
  int dir = Files().open(folder, O_RDONLY | O_DIRECTORY, 0);
  if (dir < 0) return Say(folder, doing, errno);
  FileDescriptor listing(dir);  // read-only
  alignas(8) char entries[4096];
  char path[PATH_MAX];
  uid_t owner;
  gid_t group;
  TargetOwner(&owner, &group);
  while (true) {
    ssize_t got = Files().readDirectory(dir, entries, sizeof entries);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Say(folder, doing, errno);
    if (got == 0) return;
    for (ssize_t at = 0; at < got;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2),
      // type (1), then the NUL-terminated name.
      unsigned short length;
      memcpy(&length, entries + at + 16, sizeof length);
      const char* name = entries + at + 19;
      at += length;
      if (!IsStoreTemporary(paths.name.Get(), name)) continue;
      int n = snprintf(path, sizeof path, "%s/%s", paths.folder.Get(), name);
      if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;
      struct stat info;
      if (Files().lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) continue;
      if (info.st_uid != EffectiveUser() && info.st_uid != owner) continue;
      // One that can't be removed is tried again at the next fold.
      Files().unlink(path);
    }
  }
}

// Makes the log's records durable: its fsync, and the folder's when this
// process has not yet flushed the folder's entry for this log (one it
// made, or another process did and may not have flushed yet).
StoreResult Store::FlushLog() {
  if (kept.logFile.Valid()) {
    if (Files().fsync(kept.logFile.Get()) != 0) {
      return Said(StoreFile::Log, paths.log.Get(), "cannot be flushed", errno);
    }
  } else {
    struct stat info;
    FileDescriptor log;
    StoreResult opened = OpenStoreFile(StoreFile::Log, paths.log.Get(),
                                       O_WRONLY | O_APPEND | O_NOFOLLOW, 0, &info, &log);
    if (!opened.Ok()) return Said(paths.log.Get(), "cannot be opened to flush it", opened);
    if (Files().fsync(log.Get()) != 0 || log.Close() != 0) {
      return Said(StoreFile::Log, paths.log.Get(), "cannot be flushed", errno);
    }
  }
  const Fingerprint& flushed = logState.entryFlushed;
  bool entryDurable = flushed.exists && flushed.device == logState.seen.device &&
                      flushed.inode == logState.seen.inode && logState.entryBase == loaded.hash;
  if (!entryDurable) {
    if (Files().fsyncDirectory(paths.folder.Get()) != 0) {
      return Said(StoreFile::Folder, paths.folder.Get(), "cannot be flushed", errno);
    }
    logState.entryFlushed = logState.seen;
    logState.entryBase = loaded.hash;
  }
  flushState.unflushed = false;
  return StoreResult();
}

// After a failed fold (said), the log is made durable when it still holds
// this process's changes: the changes are durable then (a full disk fails
// the rewrite, not the flush of what is written), and the flush point
// succeeds. A fold that failed once the new store was in place (its folder
// could not be flushed) fails the flush point.
StoreResult Store::FlushLogAfter(StoreResult folded) {
  if (folded.Ok() || !flushState.unflushed || !HasLog()) return folded;
  return FlushLog().Ok() ? StoreResult() : folded;
}

StoreResult Store::Flush(bool everyProcess) {
  if (!flushState.unflushed && !(everyProcess && HasLog())) return StoreResult();
  if (!HasLog()) {
    // Another process folded this one's changes into the store. Its rename
    // is flushed here too, in case it died before flushing the folder.
    if (Files().fsyncDirectory(paths.folder.Get()) != 0) {
      return Said(StoreFile::Folder, paths.folder.Get(), "cannot be flushed", errno);
    }
    flushState.unflushed = false;
    return StoreResult();
  }
  uint64_t storeSize = loaded.seen.exists ? loaded.seen.size : 0;
  bool small = storeSize + logState.consumed <= kLogFloor;
  if (small || !flushState.flushFolded) {
    // A small store is rewritten rather than its log flushed: the same two
    // flushes, and the log is gone. So is a larger one at the first flush
    // point of a process: a program that makes its changes and ends (most
    // do) rewrites the store once and never flushes the log. Later flush
    // points flush the log, so closing keys never costs a rewrite each.
    if (!small) flushState.flushFolded = true;
    return FlushLogAfter(Fold());
  }
  return FlushLog();
}
