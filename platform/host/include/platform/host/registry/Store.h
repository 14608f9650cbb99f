// Host stand-in: the registry's store on disk (one .reg file, a change log
// beside it and a lock file), kept in step with the tree held in memory.
//
// Every call runs under RegistryMutex(). A call locks the store (flock on
// `<store>.lock`, shared to read, exclusive to change), brings the tree up
// to date with what other processes wrote, and for a change appends one
// record to `<store>.log` before the tree is changed. The record is written,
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
// folded when it grows past the store, and at a normal exit. A change a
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
#include "platform/host/registry/Tree.h"

#include <mutex>

std::mutex& RegistryMutex();

// A held lock, released when it goes (or by StoreUnlock).
struct StoreLock {
  StoreLock() = default;
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  int fd = -1;  // -1: no lock held (a reader without a lock file)
};

// The status for a failed write's errno where it names the cause (a full
// disk, no permission or a read-only file system), else `otherwise`.
LONG StatusOfWriteError(int error, LONG otherwise);

// Locks the store and brings StoreTree() up to date. On failure no lock is
// held and the status is the platform's: ERROR_REGISTRY_CORRUPT for a store
// that can't be read (one line on stderr per failed load),
// ERROR_ACCESS_DENIED (a store this user may not replace, when exclusive),
// ERROR_NOT_ENOUGH_MEMORY, ERROR_REGISTRY_IO_FAILED, ERROR_TIMEOUT (another
// process held the lock past the wait; see LockWait.h).
LONG StoreSync(bool exclusive, StoreLock* lock);
void StoreUnlock(StoreLock* lock);
reg::Tree* StoreTree();

// StoreApplyChange()'s steps: appends a change record (on failure the log
// is as it was), and folds the log into the store when it has outgrown it
// (the change already in the tree; a failed fold loses nothing).
LONG StoreAppend(const ByteBuffer& record);
void StoreFoldIfLarge();
// True when the tree holds changes from a log not yet folded.
bool StoreHasLog();
// Folds the log into the store now (exclusive lock held).
LONG StoreFold();
// True when this process wrote changes no flush point has made durable.
bool StoreUnflushed();
// A flush point (exclusive lock held): makes this process's changes
// durable as the header says, and with `everyProcess` those another process
// left in the log too; nothing when there are none, or when another process
// folded them already. On failure (said) the changes stay in the log,
// flushed when it could be, and a later flush point tries again.
LONG StoreFlush(bool everyProcess);

// The one way a change is applied (exclusive lock held): `record` is
// written to the log, then `commit()` changes the tree (it can't fail:
// whatever it needs is allocated beforehand), then the log is folded if it
// has outgrown the store. On failure nothing changed, on disk or in memory.
// A record may hold several changes (sections without blank lines between
// them, one blank line at its end): a torn write loses all of them, so a
// batch applies all or nothing.
template <typename Commit>
LONG StoreApplyChange(const ByteBuffer& record, Commit commit) {
  LONG status = StoreAppend(record);
  if (status != ERROR_SUCCESS) return status;
  commit();
  StoreFoldIfLarge();
  return ERROR_SUCCESS;
}

// The paths of the store, its log and its lock, worked out as StoreSync
// does (a symlinked store followed to its target); valid until StoreReset.
// Fails as StoreSync does when the store has no location or is not a
// regular file.
LONG StorePaths(const char** store, const char** log, const char** lock);

// Whether the first flush point of a process rewrites a store past the
// log's floor (the default) or flushes its log as later ones do.
void StoreSetFirstFlushFolds(bool folds);

// What a normal exit does: folds this process's changes (or makes them
// durable, as a flush point does), then forgets the tree and the paths, so
// a later call loads afresh. The status of the fold or flush.
LONG StoreExit();

// Forgets the tree and the paths; `path` (UTF-8, may be null) replaces the
// environment's choice of store.
void StoreReset(const char* path);
