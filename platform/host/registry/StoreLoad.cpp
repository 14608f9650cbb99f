// Host stand-in: bringing the tree up to date with the store and its log:
// nothing when neither changed, the log's new records when only it grew, a
// full load otherwise; a failed load is remembered until the files change.

#include "platform/host/registry/ContentHash.h"
#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"
#include "platform/host/registry/Store.h"
#include "platform/host/registry/StoreReport.h"
#include "platform/host/registry/StoreResult.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool HashSink(const uint8_t* bytes, uint32_t size, void* context) {
  static_cast<ContentHash*>(context)->Add(bytes, size);
  return true;
}

// True when the tree, written out, is the store content `hash` names: the
// log's changes are in the store already (a fold renamed the new store into
// place, and its writer died before removing the log). Null on no memory.
bool TreeIsStore(const reg::Tree& tree, uint64_t hash, bool* known) {
  ContentHash written;
  *known = WriteStore(tree, StoreSink{HashSink, &written});
  return *known && written.Value() == hash;
}

}  // namespace

// A log's fingerprint; a link there is no log (it is never followed).
Fingerprint StatPath(const char* path) {
  struct stat info;
  if (Files().lstat(path, &info) != 0 || S_ISLNK(info.st_mode)) return kAbsent;
  return FromStat(info);
}

StoreResult Store::Fail(StoreResult status, const Fingerprint& store, const Fingerprint& log) {
  loadFailure = LoadFailure{true, status, store, log};
  return status;
}

// Reads the store whole, after its header was judged on the first bytes (a
// large file of something else is refused before it is read).
StoreResult Store::ReadStore(int fd, ByteBuffer* bytes, const Fingerprint& store) {
  constexpr uint32_t kHead = 4096;
  uint64_t expected = store.size;
  if (!bytes->Reserve(kHead)) return StoreResult(StoreFault::OutOfMemory, StoreFile::Store);
  while (bytes->Count() < kHead) {
    ssize_t got = Files().read(fd, bytes->Data() + bytes->Count(), kHead - bytes->Count());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Said(StoreFile::Store, paths.store.Get(), "cannot be read", errno);
    if (got == 0) break;
    bytes->SetCount(bytes->Count() + static_cast<uint32_t>(got));
  }
  if (bytes->Count() < kHead) return StoreResult();  // the whole file, judged by the caller
  // Judged as the whole file would be: the byte-order mark, then the size's
  // parity (known from fstat), then the header line.
  UnitBuffer head;
  uint32_t body = 0;
  ParseError error;
  bool odd = expected % 2 != 0;
  ParseStatus judged = DecodeRegFile(bytes->Data(), odd ? 3 : kHead, &head, &body, &error);
  if (odd && judged == ParseStatus::Malformed && error.line == 0 && error.byteOffset == 2) {
    error.byteOffset = expected - 1;  // the odd size's fault is at the file's last byte
  }
  if (judged == ParseStatus::OutOfMemory)
    return StoreResult(StoreFault::OutOfMemory, StoreFile::Store);
  if (judged != ParseStatus::Ok) {
    ReportParseError(paths.store.Get(), error);
    return StoreResult(StoreFault::Corrupt, StoreFile::Store);
  }
  // A store past what the tree can index, or a large one whose buffer can't
  // be had, is said; a small allocation that fails is only the status.
  bool held = expected < kReadBound && bytes->Reserve(static_cast<uint32_t>(expected) + 1);
  int failure = held && ReadRest(fd, bytes) != 0 ? errno : 0;
  if (!held || failure == ENOMEM) return TooLarge(StoreFile::Store, paths.store.Get(), expected);
  if (failure != 0) return Said(StoreFile::Store, paths.store.Get(), "cannot be read", failure);
  return StoreResult();
}

// Loads the store and its log afresh into a new tree, swapped in on success.
StoreResult Store::FullLoad(int fd, const Fingerprint& store) {
  reg::Tree scratch;
  if (!InitTree(&scratch)) return StoreResult(StoreFault::OutOfMemory, StoreFile::Store);
  uint64_t hash = 0;
  if (store.exists) {
    ByteBuffer bytes;
    StoreResult read = ReadStore(fd, &bytes, store);
    if (!read.Ok()) {
      FreeTree(&scratch);
      return read;
    }
    hash = HashOf(bytes.Data(), bytes.Count());
    const char16_t* units = nullptr;
    uint32_t count = 0;
    uint32_t body = 0;
    ParseError error;
    ParseStatus status =
        DecodeRegFileInPlace(bytes.Data(), bytes.Count(), &units, &count, &body, &error);
    if (status == ParseStatus::Ok) {
      status = ParseRegBody(units, body, count, 2, ParseMode::StorePending, &scratch, &error);
    }
    if (status != ParseStatus::Ok) {
      FreeTree(&scratch);
      if (status == ParseStatus::OutOfMemory)
        return StoreResult(StoreFault::OutOfMemory, StoreFile::Store);
      ReportParseError(paths.store.Get(), error);
      return StoreResult(StoreFault::Corrupt, StoreFile::Store);
    }
    AdoptText(&scratch, bytes.Release());  // the pending values lie in it
  }
  Fingerprint previousStore = loaded.seen;
  uint64_t previousHash = loaded.hash;
  bool previousKnown = loaded.hashKnown;
  loaded.seen = store;  // for the base line ApplyLog expects
  loaded.hash = hash;
  loaded.hashKnown = true;
  LogLoad log;
  StoreResult status = ApplyLog(0, &scratch, &log);
  bool onTop = false;
  if (status.Ok() && log.base == LogBase::Other && log.records) {
    // The log extends other content than the store's. Either its changes
    // are in the store already (a fold's writer died between the rename and
    // the log's removal), or the store was changed outside (an editor, a
    // restore) while acknowledged changes waited: those are kept, applied
    // over what is there now, and said.
    bool known = false;
    bool included = TreeIsStore(scratch, hash, &known);
    if (!known) {
      status = StoreResult(StoreFault::OutOfMemory, StoreFile::Log);
    } else if (!included) {
      onTop = true;
    }
  }
  if (!status.Ok()) {
    loaded.seen = previousStore;
    loaded.hash = previousHash;
    loaded.hashKnown = previousKnown;
    FreeTree(&scratch);
    return status;
  }
  if (onTop && !logState.onTop) {
    ReportLine(paths.log.Get(),
               "changes waiting here were made to other content than the store now holds; "
               "they are applied over it");
  }
  SwapTrees(&scratch, &tree);
  FreeTree(&scratch);
  treeLoaded = true;
  // The files changed other than by the log growing: the log found may be
  // a new one at an old one's inode, its folder entry not yet durable.
  logState.entryFlushed = kAbsent;
  logState.seen = log.seen;
  kept.logTimesUnknown = false;
  logState.consumed = log.consumed;
  logState.base = log.base;
  logState.onTop = onTop;
  // New records extend a log whose changes the tree holds and the store
  // does not; a log the store already holds, or none, starts afresh.
  logState.matches = log.base == LogBase::Same || onTop;
  loadFailure.failed = false;
  return StoreResult();
}

// True when neither the store nor the log changed since the tree was
// brought up to date, told from their entries alone (two system calls): the
// common case of a call, which then opens no file.
bool Store::Unchanged() {
  if (!treeLoaded || loadFailure.failed) return false;
  struct stat info;
  Fingerprint store = kAbsent;
  if (Files().lstat(paths.store.Get(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return false;  // opened below, and refused there
    store = FromStat(info);
  } else if (errno != ENOENT) {
    return false;
  }
  return Same(store, loaded.seen) && LogUnchanged();
}

StoreResult Store::Refresh() {
  if (Unchanged()) return StoreResult();
  Fingerprint store = kAbsent;
  struct stat info;
  FileDescriptor opened;
  StoreResult open =
      OpenStoreFile(StoreFile::Store, paths.store.Get(), O_RDONLY, 0, &info, &opened);
  if (!open.Ok() && !open.Missing()) {
    Fingerprint log = StatPath(paths.log.Get());
    if (loadFailure.failed && Same(log, loadFailure.log)) return loadFailure.status;
    return Fail(Said(paths.store.Get(), "cannot be opened", open), kAbsent, log);
  }
  int fd = opened.Get();
  if (opened.Valid()) store = FromStat(info);
  Fingerprint log = StatPath(paths.log.Get());
  StoreResult status;
  if (loadFailure.failed && Same(store, loadFailure.store) && Same(log, loadFailure.log)) {
    status = loadFailure.status;
  } else if (treeLoaded && !loadFailure.failed && Same(store, loaded.seen) &&
             Same(log, logState.seen)) {
    status = StoreResult();
  } else if (treeLoaded && !loadFailure.failed && Same(store, loaded.seen) && logState.matches &&
             log.exists && log.device == logState.seen.device && log.inode == logState.seen.inode &&
             log.size >= logState.consumed) {
    // Only the log grew: apply its new records.
    LogLoad more;
    status = ApplyLog(logState.consumed, &tree, &more);
    if (status.Ok() && more.base == logState.base) {
      logState.seen = more.seen;
      kept.logTimesUnknown = false;
      logState.consumed = more.consumed;
    } else if (status.Ok()) {
      status = FullLoad(fd, store);
    } else if (status.Corrupt()) {
      status = Fail(status, store, log);
    }
  } else {
    status = FullLoad(fd, store);
    if (status.Corrupt()) status = Fail(status, store, log);
  }
  return status;
}
