// Host stand-in: what a call on an unchanged store skips, and what the
// store keeps between calls for it (KeptDescriptors.h).
//
// A read whose tree is current takes no lock: every writer's step changes
// the store's or the log's entry (an append grows the log, a fold renames
// the store and removes the log, a new log appears at the log's path), so
// when both are as the tree last saw them nothing changed up to that
// moment, and what another process changes from then on is seen by the
// next call. Two system calls: the store's lstat and the log's.
//
// A change on a current tree takes the kept lock, looks at the log's entry
// (another writer's append shows in its size, a fold or a new log in its
// inode, which no other file can take while the log is kept open), appends
// with one write through the kept descriptor and lets the lock go: four.
// What the slow path also checks is of things that can't change while the
// store's entry stays: the folder (it holds the store), the lock file (it
// is open), and whether the store may be replaced (remembered for the
// store's entry it was asked of, and asked afresh at each fold).
//
// An edit of the store from outside (an editor, a restore) is no writer's
// step and takes no lock: a change that follows it in this process, before
// a read, goes on the tree and log as they were, and the next load applies
// the log over the edit (said), as a load after an outside edit does.
//
// Anything changed takes the slow path (Store::SyncLocked), as every call
// did before: the lock file checked to still be the one at its path, the
// tree brought up to date, the store judged.

#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/LockWait.h"
#include "platform/host/registry/Store.h"
#include "platform/host/registry/StoreReport.h"
#include "platform/host/registry/StoreResult.h"

#include <errno.h>
#include <unistd.h>

StoreResult Store::Sync(bool exclusive, StoreLock* lock) {
  Unlock(lock);
  StoreResult status = EnsurePaths();
  if (!status.Ok()) return status;
  if (!exclusive && Unchanged()) return StoreResult();
  if (exclusive && WriteReady()) {
    status = LockKept(/*exclusive=*/true, lock);
    if (!status.Ok()) return status;
    if (LogUnchanged()) return StoreResult();
    Unlock(lock);
  }
  return SyncLocked(exclusive, lock);
}

// After this process's own append the log's times are not known; its inode
// and size then say it all, since every writer's step grows the log (a torn
// end is cut only beneath a record that follows it) or removes or replaces
// it: the times are taken from `info`.
bool Store::LogAsLeft(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return false;
  Fingerprint now = FromStat(info);
  if (!kept.logTimesUnknown) return Same(now, logState.seen);
  const Fingerprint& seen = logState.seen;
  if (!seen.exists || now.device != seen.device || now.inode != seen.inode ||
      now.size != seen.size || now.size != logState.consumed) {
    return false;
  }
  logState.seen = now;
  kept.logTimesUnknown = false;
  return true;
}

// Through the path, not the kept descriptor: a log moved away or linked
// elsewhere and removed stays open and whole, but is no longer the log.
// While it is kept open its inode is no other file's, so a new log at the
// path never passes for it.
bool Store::LogUnchanged() {
  struct stat info;
  if (Files().lstat(paths.log.Get(), &info) != 0) return errno == ENOENT && !logState.seen.exists;
  if (S_ISLNK(info.st_mode)) return !logState.seen.exists;  // a link there is no log
  return LogAsLeft(info);
}

void Store::DropStaleLogDescriptor() {
  const Fingerprint& seen = logState.seen;
  if (kept.logFile.Valid() &&
      (!seen.exists || !logState.matches || !kept.logFile.Holds(seen.device, seen.inode))) {
    kept.logFile.Close();
  }
}

// The log must be kept open: then a fold by another process shows at the
// log's path (the log gone, or a new one with another inode, since no file
// can take the inode of one still open) without a look at the store. With
// no log to keep, a new log made and folded by others meanwhile would
// leave the log's path as it was, and only the store would show it.
bool Store::WriteReady() const {
  return treeLoaded && !loadFailure.failed && kept.lockFile.Valid() && kept.logFile.Valid() &&
         logState.matches && ReplaceableRemembered();
}

bool Store::ReplaceableRemembered() const {
  const Fingerprint& seen = loaded.seen;
  const Fingerprint& checked = kept.replaceableFor;
  return kept.replaceableKnown && Same(seen, checked) && seen.mode == checked.mode &&
         seen.owner == checked.owner && seen.group == checked.group;
}

StoreResult Store::LockKept(bool exclusive, StoreLock* lock) {
  pid_t holder = 0;
  StoreResult waited = WaitForLock(kept.lockFile.Get(), exclusive, &holder);
  if (!waited.Ok()) {
    if (waited.Fault() != StoreFault::LockHeld) {
      return Said(StoreFile::Lock, paths.lock.Get(), "cannot be locked", waited.Error());
    }
    if (holder != 0) {
      ReportLine(paths.lock.Get(), "held by process %ld for over %ld ms; given up",
                 static_cast<long>(holder), LockWaitMilliseconds());
    } else {
      ReportLine(paths.lock.Get(),
                 "held or waited for by other processes for over %ld ms; given up",
                 LockWaitMilliseconds());
    }
    return waited;
  }
  lock->fd = kept.lockFile.Get();
  return StoreResult();
}

bool Store::KeptLockServes() {
  if (!kept.lockFile.Valid()) return false;
  struct stat info;
  if (Files().lstat(paths.lock.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
      kept.lockFile.Holds(info.st_dev, info.st_ino)) {
    return true;
  }
  kept.lockFile.Close();
  return false;
}

void Store::KeepLock(int fd, const struct stat& info) {
  OnForkedChild(ForgetKeptInChild);
  kept.lockFile.Keep(fd, info);
}

void Store::ForgetKeptInChild() {
  Store& store = TheStore();
  store.kept.lockFile.CloseInChild();
  store.kept.logFile.CloseInChild();
}

StoreResult Store::AppendKept(const ByteBuffer& record) {
  int fd = kept.logFile.Get();
  if (WriteAll(fd, record.Data(), record.Count()) != 0) {
    int error = errno;
    (void)Files().ftruncate(fd, static_cast<off_t>(logState.consumed));  // best effort
    return Said(StoreFile::Log, paths.log.Get(), "cannot be written", error);
  }
  logState.consumed += record.Count();
  logState.seen.size = logState.consumed;
  kept.logTimesUnknown = true;
  flushState.appendedSinceFold = true;
  flushState.unflushed = true;
  return StoreResult();
}

StoreResult Store::CheckReplaceableRemembered() {
  kept.replaceableKnown = false;
  StoreResult status = CheckReplaceable();
  if (status.Ok()) {
    kept.replaceableKnown = true;
    kept.replaceableFor = loaded.seen;
  }
  return status;
}
