// Host stand-in: the registry's store on disk (one .reg file, a change log
// beside it and a lock file), kept in step with the tree held in memory.
//
// One Store object holds all of it (the one the registry calls reach,
// TheStore()); every call runs under RegistryMutex(). A call locks the store (flock on
// `<store>.lock`, shared to read, exclusive to change), brings the tree up
// to date with what other processes wrote, and for a change appends one
// record to `<store>.log` before the tree is changed. The lock file and the
// log stay open for the process between calls, and a call whose tree is
// current costs only a look at the files: a read takes no lock, a change
// looks at the log alone (StoreKept.cpp). The record is written,
// not flushed: other processes see it at once, and a killed process loses
// nothing (the page cache outlives it), but a power cut may.
//
// Changes are made durable where Windows CE promises it: at RegCloseKey of
// any handle, at RegFlushKey and at a normal exit, when this process has
// changes not yet flushed. A small store (absent, or store and log within
// the log's 64 KiB floor) is then folded: temporary file, fsync, rename,
// folder fsync; so is a larger one at the first flush point of a process
// (a program that makes its changes and ends rewrites the store once and
// never flushes the log). At later flush points a larger store has its log
// flushed (and the folder, the first time for that log). The log is also
// folded when it grows past the store (or past 1 MiB beside a smaller
// one), and at a normal exit. A change a
// power cut catches before its flush point may be lost; the store and
// everything flushed before stay whole (torn records are skipped, and a
// lost append that reads as zeros costs the records from there on, said).
//
// A fold removes the log it took in, and flushes the folder again, before
// it counts as done: a log brought back by a power cut would otherwise be
// applied over the newer store (its base may be that store's content
// again). A log left behind (a fold's writer died before removing it) is
// replaced by the next writer, after a flush of the folder makes the
// rename that took its changes in durable.
//
// The log names the store content it extends by size and content hash
// (not by inode or times, which a touch, a copy or a restore changes), so
// its changes apply whenever the store holds that content. A log over other
// content is either already in the store (a fold whose writer died before
// removing it: the tree written out is the store) or was overtaken by an
// outside edit: then its changes are applied over the edit, said on stderr,
// and folded by the next writer.
//
// Every failure to read or persist what a call asked fails the call with
// the platform's code and one line on stderr naming the file and why.
#pragma once

#include "platform/Win32.h"
#include "platform/host/registry/KeptDescriptors.h"
#include "platform/host/registry/StoreState.h"
#include "platform/host/registry/Tree.h"

#include <stdint.h>
#include <sys/types.h>

#include <mutex>

struct stat;

// A held lock, released when it goes (or by Store::Unlock): the store's
// kept lock file, flocked.
struct StoreLock {
  StoreLock() = default;
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  int fd = -1;  // -1: no lock held (a reader without a lock file, or whose tree was current)
};

class Store {
 public:
  Store() = default;
  ~Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Locks the store and brings Tree() up to date; a read whose tree is
  // current takes no lock (StoreKept.cpp). On failure no lock is held and the result says why: a
  // store that can't be read (Corrupt, NotRegularFile; one line on stderr per failed load), one
  // this user may not replace (Refused, when exclusive), no memory, a file that fails, or LockHeld
  // (another process held the lock past the wait; see LockWait.h).
  StoreResult Sync(bool exclusive, StoreLock* lock);
  void Unlock(StoreLock* lock);

  // Syncs for one call, into `lock` (released when it goes). A read while
  // a walk holds the shared lock (below) uses the walk's lock instead.
  StoreResult Enter(bool exclusive, StoreLock* lock);
  // A walk's shared lock (RegistryHoldShared), held across calls: while it
  // is, reads use the tree as it was synced when it was taken, which no
  // other process can change meanwhile. A change lets it go (flock would
  // wait on this process's own lock) and the next read takes it again.
  StoreResult HoldShared();
  void ReleaseShared();
  reg::Tree* Tree() { return &tree; }

  // ApplyChange()'s steps: appends a change record (on failure the log is
  // as it was), and folds the log into the store when it has outgrown it
  // (the change already in the tree; a failed fold loses nothing).
  StoreResult Append(const ByteBuffer& record);
  void FoldIfLarge();
  // True when the tree holds changes from a log not yet folded.
  bool HasLog() const { return logState.seen.exists && logState.matches; }
  // True when the store and the log are as the tree last saw them. A change
  // takes the short way without looking at the store (an outside edit of it
  // is no writer's step); a change that the tree says would change nothing
  // asks this first, since after such an edit it may change something.
  bool TreeCurrent() { return Unchanged(); }
  // Folds the log into the store now (exclusive lock held).
  StoreResult Fold();
  // True when this process wrote changes no flush point has made durable.
  bool Unflushed() const { return flushState.unflushed; }
  // A flush point (exclusive lock held): makes this process's changes
  // durable as the header says, and with `everyProcess` those another
  // process left in the log too; nothing when there are none, or when
  // another process folded them already. On failure (said) the changes
  // stay in the log, flushed when it could be, and a later flush point
  // tries again.
  StoreResult Flush(bool everyProcess);

  // The one way a change is applied (exclusive lock held): `record` is
  // written to the log, then `commit()` changes the tree (it can't fail:
  // whatever it needs is allocated beforehand), then the log is folded if
  // it has outgrown the store. On failure nothing changed, on disk or in
  // memory. A record may hold several changes (sections without blank
  // lines between them, one blank line at its end): a torn write loses all
  // of them, so a batch applies all or nothing.
  template <typename Commit>
  StoreResult ApplyChange(const ByteBuffer& record, Commit commit) {
    StoreResult status = Append(record);
    if (!status.Ok()) return status;
    commit();
    FoldIfLarge();
    return StoreResult();
  }

  // The paths of the store, its log and its lock, worked out as Sync does
  // (a symlinked store followed to its target); valid until Reset. Fails
  // as Sync does when the store has no location or is not a regular file.
  StoreResult Paths(const char** store, const char** log, const char** lock);

  // What a normal exit does: folds this process's changes (or makes them
  // durable, as a flush point does), then forgets the tree and the paths,
  // so a later call loads afresh. The status of the fold or flush.
  StoreResult Exit();
  // The process's exit handler (registered with the paths): Exit(), and
  // the store chosen by Reset forgotten.
  static void AtExit();

  // Forgets the tree, the paths and a walk's lock; `path` (UTF-8, may be
  // null) replaces the environment's choice of store.
  void Reset(const char* path);

 private:
  // StorePaths.cpp: where the store lies, and what is made there.
  StoreResult EnsurePaths();
  StoreResult ChooseSource(OwnedText* chosen);
  StoreResult DerivePaths(const char* store);
  StoreResult EnsureFolder();
  void TargetOwner(uid_t* owner, gid_t* group) const;
  int GiveOwner(int fd, const struct stat& info) const;

  // Store.cpp: the sync of a call whose tree is not current, or that must
  // hold the lock (a walk's), as every call once was.
  StoreResult SyncLocked(bool exclusive, StoreLock* lock);

  // StoreKept.cpp: what a call on an unchanged store skips.
  bool LogAsLeft(const struct stat& info);
  // The log as the tree last saw it: one lstat of its path.
  bool LogUnchanged();
  // The kept log descriptor stays only while it is the log the tree holds.
  void DropStaleLogDescriptor();
  // A change may take the short way: the tree current, the lock file and
  // the log kept, the store found replaceable as the tree last saw it.
  bool WriteReady() const;
  StoreResult LockKept(bool exclusive, StoreLock* lock);
  // The kept lock file while its path still names it; one removed by hand
  // is closed (the caller opens the one now there).
  bool KeptLockServes();
  void KeepLock(int fd, const struct stat& info);
  static void ForgetKeptInChild();
  // One record through the kept log, as the sync found it.
  StoreResult AppendKept(const ByteBuffer& record);
  // CheckReplaceable, its answer remembered for the store's entry as the
  // tree saw it (mode and owner too); asked afresh at each fold.
  StoreResult CheckReplaceableRemembered();
  bool ReplaceableRemembered() const;

  // StoreLock.cpp: taking the lock, and judging the store before.
  void DropShared();
  StoreResult JudgeBeforeLock();
  StoreResult TakeLock(bool exclusive, StoreLock* lock);
  StoreResult CheckReplaceable();

  // StoreLoad.cpp: bringing the tree up to date with the files.
  bool Unchanged();
  StoreResult Refresh();
  StoreResult ReadStore(int fd, ByteBuffer* bytes, const Fingerprint& store);
  StoreResult FullLoad(int fd, const Fingerprint& store);
  StoreResult Fail(StoreResult status, const Fingerprint& store, const Fingerprint& log);

  // StoreLog.cpp: the log's records.
  StoreResult EnsureStoreHash();
  StoreResult ApplyLog(uint64_t from, reg::Tree* into, LogLoad* result);
  StoreResult StartLog(const ByteBuffer& record);

  // StoreFold.cpp: folds and flush points.
  StoreResult FlushLog();
  StoreResult FlushLogAfter(StoreResult folded);
  void RemoveLeftovers();

  // StoreExit.cpp
  void ForgetLoaded();

  struct SharedHold {
    StoreLock lock;
    uint32_t holds = 0;
    bool synced = false;  // the lock is held and the tree synced under it
  };

  OwnedText overridePath;  // from Reset
  StorePaths paths;
  reg::Tree tree;
  bool treeLoaded = false;
  LoadedStore loaded;
  LogState logState;
  LoadFailure loadFailure;
  FlushState flushState;
  SharedHold walk;
  KeptState kept;
  bool exitRegistered = false;
};

// The store of this process (Registry.h), and the mutex every use of it
// runs under.
Store& TheStore();
std::mutex& RegistryMutex();
