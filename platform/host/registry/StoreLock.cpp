// Host stand-in: taking the store's lock (shared to read, exclusive to
// change), and what is judged before a writer makes or replaces anything.

#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/LockWait.h"
#include "platform/host/registry/RegParse.h"
#include "platform/host/registry/Store.h"
#include "platform/host/registry/StoreReport.h"
#include "platform/host/registry/StoreResult.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

StoreLock::~StoreLock() {
  TheStore().Unlock(this);
}

void Store::Unlock(StoreLock* lock) {
  // A lock that can't be let go is let go by closing its only descriptor.
  if (lock->fd >= 0 && lock->fd == kept.lockFile.Get() && Files().unlock(lock->fd) != 0) {
    kept.lockFile.Close();
  }
  lock->fd = -1;
}

// Syncs for one call. A read while a walk holds the shared lock uses the
// walk's lock (synced once); a change first lets the walk's lock go.
StoreResult Store::Enter(bool exclusive, StoreLock* lock) {
  if (walk.holds > 0 && !exclusive) {
    if (walk.synced) return StoreResult();
    StoreResult status = SyncLocked(/*exclusive=*/false, &walk.lock);
    walk.synced = status.Ok();
    return status;
  }
  if (walk.holds > 0) {
    Unlock(&walk.lock);
    walk.synced = false;
  }
  return Sync(exclusive, lock);
}

StoreResult Store::HoldShared() {
  if (walk.holds == 0) {
    StoreResult status = SyncLocked(/*exclusive=*/false, &walk.lock);
    if (!status.Ok()) return status;
    walk.synced = true;
  }
  ++walk.holds;
  return StoreResult();
}

void Store::ReleaseShared() {
  if (walk.holds == 0 || --walk.holds > 0) return;
  Unlock(&walk.lock);
  walk.synced = false;
}

// A walk's lock is of the store that goes.
void Store::DropShared() {
  Unlock(&walk.lock);
  walk.holds = 0;
  walk.synced = false;
}

// Before a lock file is made beside the store, the store is judged by its
// first bytes as a load judges them (byte-order mark, encoding, header
// line): a file that is no store, named by mistake, gets nothing made
// beside it. Said as a load says it.
StoreResult Store::JudgeBeforeLock() {
  struct stat info;
  if (Files().lstat(paths.lock.Get(), &info) == 0 || errno != ENOENT) return StoreResult();
  FileDescriptor store;
  StoreResult opened =
      OpenStoreFile(StoreFile::Store, paths.store.Get(), O_RDONLY, 0, &info, &store);
  if (opened.Missing()) return StoreResult();  // no store yet: one is made
  if (!opened.Ok()) return Said(paths.store.Get(), "cannot be opened", opened);
  int fd = store.Get();
  constexpr uint32_t kHead = 4096;
  uint8_t head[kHead];
  uint32_t got = 0;
  while (got < kHead) {
    ssize_t n = Files().read(fd, head + got, kHead - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Said(StoreFile::Store, paths.store.Get(), "cannot be read", errno);
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  // A short file is judged whole; a longer one by its head, or by its odd
  // size, whose fault is found in the first character after the mark.
  bool odd = info.st_size % 2 != 0;
  uint32_t judged = got < kHead ? got : odd ? 3 : kHead;
  UnitBuffer units;
  uint32_t body = 0;
  ParseError error;
  ParseStatus status = DecodeRegFile(head, judged, &units, &body, &error);
  if (status == ParseStatus::OutOfMemory)
    return StoreResult(StoreFault::OutOfMemory, StoreFile::Store);
  if (status == ParseStatus::Ok) return StoreResult();
  if (got == kHead && odd && error.line == 0 && error.byteOffset == 2) {
    error.byteOffset = static_cast<uint64_t>(info.st_size) - 1;
  }
  ReportParseError(paths.store.Get(), error);
  return StoreResult(StoreFault::Corrupt, StoreFile::Store);
}

// Opens (making it when `exclusive`) and keeps the lock file: never through
// a link, never blocking on a FIFO, a regular file only, read-only (flock
// needs no more, so a lock another user made still serves); then takes it,
// waited for a bounded time. The kept one serves while its path still
// names it: one removed by hand gives way to the one now there (or, for a
// writer, a new one) from the first call that finds the store's files
// changed, as another process's change under the new one leaves them.
StoreResult Store::TakeLock(bool exclusive, StoreLock* lock) {
  if (KeptLockServes()) return LockKept(exclusive, lock);
  if (exclusive) {
    StoreResult judged = JudgeBeforeLock();
    if (!judged.Ok()) return judged;
  }
  struct stat info;
  int flags = O_RDONLY | O_NOFOLLOW | (exclusive ? O_CREAT : 0);
  FileDescriptor held;
  StoreResult opened = OpenStoreFile(StoreFile::Lock, paths.lock.Get(), flags, 0666, &info, &held);
  if (!opened.Ok()) {
    // A reader that finds no lock file (no writer has been here, or the
    // folder is read-only) reads without one: stores are replaced by rename
    // and torn log records are skipped.
    bool denied = opened.Fault() == StoreFault::System && opened.Error() == EACCES;
    if (!exclusive && (opened.Missing() || denied)) return StoreResult();
    return Said(paths.lock.Get(), "cannot be opened", opened);
  }
  int fd = held.Get();
  uid_t owner;
  gid_t group;
  TargetOwner(&owner, &group);
  if (EffectiveUser() == 0 && KeepOwner(fd, info, owner, group) != 0) {
    return Said(StoreFile::Lock, paths.lock.Get(), "cannot be given the store's owner", errno);
  }
  KeepLock(held.Release(), info);
  return LockKept(exclusive, lock);
}

// A store the user may not write is not replaced by one of the user's own
// (a rename would succeed in a writable folder): refused, and said.
// Nor is a store owned by another user replaced when the new file could not
// be given that owner.
StoreResult Store::CheckReplaceable() {
  if (!loaded.seen.exists) return StoreResult();
  if (faccessat(AT_FDCWD, paths.store.Get(), W_OK, AT_EACCESS) != 0) {
    if (errno == ENOENT) return StoreResult();  // gone since: a new store is made
    return Said(StoreFile::Store, paths.store.Get(), "not replaced", errno);
  }
  if (EffectiveUser() != 0 && loaded.seen.owner != EffectiveUser()) {
    ReportLine(paths.store.Get(), "not replaced: owned by user %u, and a new file would be %u's",
               static_cast<unsigned>(loaded.seen.owner), static_cast<unsigned>(EffectiveUser()));
    return StoreResult(StoreFault::Refused, StoreFile::Store);
  }
  return StoreResult();
}
