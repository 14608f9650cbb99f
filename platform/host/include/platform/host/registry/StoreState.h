// Host stand-in: what the store knows of its files, one struct per job:
// where they lie, the store file loaded, the log beside it, a failed load,
// and what this process owes the disk.
#pragma once

#include "platform/host/registry/Fingerprint.h"
#include "platform/host/registry/OwnedText.h"
#include "platform/host/registry/StoreResult.h"

#include <stdint.h>

// Where the store's files lie, worked out once (StorePaths.cpp).
struct StorePaths {
  OwnedText store;   // a symlinked store followed to its target
  OwnedText log;     // <store>.log
  OwnedText lock;    // <store>.lock
  OwnedText folder;  // the folder holding the store's entry
  OwnedText name;    // the store's last component
  bool ready = false;

  void Clear();
};

// How a log's base line stands to the store loaded.
enum class LogBase {
  None,   // no log, or one whose header or base line is torn or foreign
  Same,   // it extends this store's content
  Other,  // it extends some other content
};

// What is known of the log beside the store; a fold or a forget starts
// it afresh (LogState{}).
struct LogState {
  Fingerprint seen = kAbsent;    // the log as far as it was applied
  uint64_t consumed = 0;         // bytes of it applied, at a record boundary
  bool matches = false;          // new records go on the end of it
  LogBase base = LogBase::None;  // its base, as found at the last full load
  bool onTop = false;            // its changes were applied over content they did not extend
  // The log whose folder entry this process flushed, and the store content
  // it then extended: a later flush of that log needs no folder flush.
  Fingerprint entryFlushed = kAbsent;
  uint64_t entryBase = 0;
};

// The store file the tree was loaded from (or written as).
struct LoadedStore {
  Fingerprint seen = kAbsent;
  uint64_t hash = 0;       // its content's hash, when hashKnown
  bool hashKnown = false;  // false after a fold, until a log needs it
};

// The last load failed: it is not retried until the files change.
struct LoadFailure {
  bool failed = false;
  StoreResult status;
  Fingerprint store = kAbsent;
  Fingerprint log = kAbsent;
};

// What this process owes the disk.
struct FlushState {
  bool appendedSinceFold = false;
  bool unflushed = false;    // changes written that no flush has made durable yet
  bool flushFolded = false;  // a flush point rewrote a larger store already
};

// What one read of the log found (StoreLog.cpp).
struct LogLoad {
  LogBase base = LogBase::None;
  Fingerprint seen = kAbsent;
  uint64_t consumed = 0;
  bool records = false;  // it held records past its base line
};
