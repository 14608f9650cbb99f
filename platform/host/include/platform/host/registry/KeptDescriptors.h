// Host stand-in: the store's files a process keeps open between calls.
//
// The lock file stays open for the process, so a call takes and lets go of
// its flock instead of opening and closing the file. The log this process
// appends to stays open too, so a change appends with one write, and no
// other file can take the log's inode while it is open (a new log at the
// path always shows as one).
//
// Both are close-on-exec, and a forked child closes its copies before it
// runs on: a descriptor shared across fork shares its flock, so the child's
// lock would be the parent's (taking it exclusive would turn the parent's
// shared lock into the child's exclusive one, and letting it go would free
// the parent's).
#pragma once

#include "platform/host/registry/Fingerprint.h"

#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

// One kept descriptor and the file it was opened on.
class KeptDescriptor {
 public:
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Takes `fd`, opened on the file `info` describes; closes what it held.
  void Keep(int fd, const struct stat& info);
  // Closes it (through the file layer; unchecked: nothing is left to flush
  // that a flush point has not flushed).
  void Close();
  // Forgets it without the file layer, in a forked child.
  void CloseInChild();
  // True when it holds the file of that device and inode.
  bool Holds(uint64_t device, uint64_t inode) const {
    return fd_ >= 0 && device_ == device && inode_ == inode;
  }

 private:
  int fd_ = -1;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

// Has `forget` called in every forked child before the child goes on
// (registered once; later calls change nothing).
void OnForkedChild(void (*forget)());

// The process's effective user, asked once (a forked child asks again).
uid_t EffectiveUser();

// What the store keeps between calls (StoreKept.cpp).
struct KeptState {
  KeptDescriptor lockFile;
  // The log at the log's path while it is the one the tree holds (its
  // records extend the tree: LogState::matches), open for appending.
  KeptDescriptor logFile;
  bool logTimesUnknown = false;  // the log's times are from before this process's last append
  // The store was found replaceable as `replaceableFor` describes it.
  bool replaceableKnown = false;
  Fingerprint replaceableFor = kAbsent;

  // Closes both (a forget, a new store).
  void Close();
};
