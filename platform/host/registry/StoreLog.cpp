// Host stand-in: the store's change log: its records read and applied, a
// fresh log started over the store's content, a record appended.

#include "platform/host/registry/ContentHash.h"
#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"
#include "platform/host/registry/Store.h"
#include "platform/host/registry/StoreReport.h"
#include "platform/host/registry/StoreResult.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// "; base <size>:<hash>" or "; base none": the store content a log extends.
void BaseLine(bool exists, uint64_t size, uint64_t hash, char* out, size_t capacity) {
  if (!exists) {
    snprintf(out, capacity, "; base none");
    return;
  }
  snprintf(out, capacity, "; base %llx:%016llx", static_cast<unsigned long long>(size),
           static_cast<unsigned long long>(hash));
}

// The length of the log's bytes up to the end of its last whole record:
// the first blank line's end at or before the first unit of zeros, or the
// end of the file. Zeros are no text a writer writes: they are what a power
// cut leaves where an unflushed append was lost while a later one landed
// (`hole`). Everything before the last flush point lies before them (it
// flushed the whole file), and nothing after them is applied: a change is
// never applied without those before it. A torn last record, or one cut
// inside a character, is left out the same way, silently.
uint32_t WholeRecords(const ByteBuffer& bytes, bool* hole) {
  *hole = false;
  const uint8_t* b = bytes.Data();
  uint32_t count = bytes.Count() & ~1u;
  uint32_t boundary = 0;
  for (uint32_t at = 2; at + 1 < count; at += 2) {
    if (b[at] == 0 && b[at + 1] == 0) {
      *hole = true;
      return boundary;
    }
    // CR LF CR LF as UTF-16LE, ending at this unit.
    if (at >= 8 && b[at] == '\n' && b[at + 1] == 0 && b[at - 2] == '\r' && b[at - 1] == 0 &&
        b[at - 4] == '\n' && b[at - 3] == 0 && b[at - 6] == '\r' && b[at - 5] == 0) {
      boundary = at + 2;
    }
  }
  return boundary;
}

uint32_t LineOf(const char16_t* units, uint32_t index) {
  uint32_t line = 1;
  for (uint32_t i = 0; i < index; ++i) line += units[i] == u'\n' ? 1u : 0u;
  return line;
}

}  // namespace

// The content hash of the store a new log extends. A fold leaves it to be
// taken here, of the file as it lies on disk, and only when a log needs it:
// most processes make no change after their fold. The file must still be
// the one the tree was loaded from or written as; one replaced outside the
// lock since this call began fails the call (said), and the next call
// loads it.
StoreResult Store::EnsureStoreHash() {
  if (loaded.hashKnown || !loaded.seen.exists) return StoreResult();
  struct stat info;
  FileDescriptor store;
  StoreResult opened =
      OpenStoreFile(StoreFile::Store, paths.store.Get(), O_RDONLY, 0, &info, &store);
  if (!opened.Ok()) return Said(paths.store.Get(), "cannot be read", opened);
  int fd = store.Get();
  if (!Same(FromStat(info), loaded.seen)) {
    ReportLine(paths.store.Get(), "changed by another program while in use; read again next call");
    return StoreResult(StoreFault::Changed, StoreFile::Store);
  }
  ContentHash hash;
  uint8_t chunk[16384];
  while (true) {
    ssize_t got = Files().read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Said(StoreFile::Store, paths.store.Get(), "cannot be read", errno);
    if (got == 0) break;
    hash.Add(chunk, static_cast<size_t>(got));
  }
  loaded.hash = hash.Value();
  loaded.hashKnown = true;
  return StoreResult();
}

// Applies the log's complete records from byte `from` (0: from the start) to
// `tree`, whatever store content its base line names (the caller decides
// what a base of other content means). A log whose header or base line is
// torn or not ours is left alone; a torn last record is left for the next
// writer to cut.
StoreResult Store::ApplyLog(uint64_t from, reg::Tree* into, LogLoad* result) {
  *result = LogLoad{};
  struct stat info;
  FileDescriptor log;
  StoreResult opened =
      OpenStoreFile(StoreFile::Log, paths.log.Get(), O_RDONLY | O_NOFOLLOW, 0, &info, &log);
  if (opened.Missing()) return StoreResult();
  if (!opened.Ok()) return Said(paths.log.Get(), "cannot be read", opened);
  int fd = log.Get();
  // The store's bound holds for the log too: it is read whole and decoded
  // in place, so a load needs about its size.
  uint64_t size = static_cast<uint64_t>(info.st_size);
  ByteBuffer bytes;
  if (size >= kReadBound || !bytes.Reserve(static_cast<uint32_t>(size) + 1)) {
    return TooLarge(StoreFile::Log, paths.log.Get(), size);
  }
  int failure = ReadRest(fd, &bytes) != 0 ? errno : 0;
  if (failure == ENOMEM) return TooLarge(StoreFile::Log, paths.log.Get(), bytes.Count());
  if (failure != 0) return Said(StoreFile::Log, paths.log.Get(), "cannot be read", failure);
  result->seen = FromStat(info);
  result->seen.size = bytes.Count();
  bool hole = false;
  uint32_t whole = WholeRecords(bytes, &hole);
  if (hole) {
    ReportLine(paths.log.Get(),
               "zeros after byte %lu, where a power cut lost a change not yet flushed; "
               "the changes from there on are dropped",
               static_cast<unsigned long>(whole));
  }
  const char16_t* units = nullptr;
  uint32_t count = 0;
  uint32_t body = 0;
  ParseError error;
  ParseStatus decoded = DecodeRegFileInPlace(bytes.Data(), whole, &units, &count, &body, &error);
  if (decoded == ParseStatus::OutOfMemory)
    return StoreResult(StoreFault::OutOfMemory, StoreFile::Log);
  if (decoded != ParseStatus::Ok) return StoreResult();  // a torn or foreign log: not ours
  // The base line, which must be complete.
  uint32_t at = body;
  if (at < count && units[at] == u'\r') ++at;  // the blank line after the header
  if (at < count && units[at] == u'\n') ++at;
  static const char kPrefix[] = "; base ";
  uint32_t lineEnd = at;
  while (lineEnd + 1 < count && !(units[lineEnd] == u'\r' && units[lineEnd + 1] == u'\n')) {
    ++lineEnd;
  }
  if (lineEnd + 1 >= count || lineEnd - at < sizeof kPrefix - 1) return StoreResult();
  for (uint32_t i = 0; i < sizeof kPrefix - 1; ++i) {
    if (units[at + i] != static_cast<char16_t>(kPrefix[i])) return StoreResult();
  }
  StoreResult hashed = EnsureStoreHash();
  if (!hashed.Ok()) return hashed;
  char expected[128];
  BaseLine(loaded.seen.exists, loaded.seen.size, loaded.hash, expected, sizeof expected);
  uint32_t length = static_cast<uint32_t>(strlen(expected));
  bool same = lineEnd - at == length;
  for (uint32_t i = 0; same && i < length; ++i) {
    same = units[at + i] == static_cast<char16_t>(expected[i]);
  }
  result->base = same ? LogBase::Same : LogBase::Other;
  // Records end with a blank line; what follows the last one is torn.
  uint32_t end = count;
  while (end >= 4 && !(units[end - 4] == u'\r' && units[end - 3] == u'\n' &&
                       units[end - 2] == u'\r' && units[end - 1] == u'\n')) {
    --end;
  }
  uint32_t start = lineEnd + 2;
  if (from > 0) {
    uint64_t fromUnit = (from - 2) / 2;
    if (fromUnit > start) start = static_cast<uint32_t>(fromUnit);
  }
  if (end > start) {
    result->records = true;
    ParseStatus parsed =
        ParseRegBody(units, start, end, LineOf(units, start), ParseMode::Log, into, &error);
    if (parsed == ParseStatus::OutOfMemory)
      return StoreResult(StoreFault::OutOfMemory, StoreFile::Log);
    if (parsed != ParseStatus::Ok) {
      ReportParseError(paths.log.Get(), error);
      return StoreResult(StoreFault::Corrupt, StoreFile::Log);
    }
  }
  result->consumed = 2 + static_cast<uint64_t>(end < start ? start : end) * 2;
  return StoreResult();
}

// Starts a fresh log: header, the store content it extends, then `record`.
StoreResult Store::StartLog(const ByteBuffer& record) {
  StoreResult hashed = EnsureStoreHash();
  if (!hashed.Ok()) return hashed;
  ByteBuffer text;
  char base[128];
  BaseLine(loaded.seen.exists, loaded.seen.size, loaded.hash, base, sizeof base);
  if (!AppendHeader(&text) || !AppendAscii(base, &text) || !AppendAscii("\r\n\r\n", &text) ||
      !text.Append(record.Data(), record.Count())) {
    return StoreResult(StoreFault::OutOfMemory, StoreFile::Log);
  }
  struct stat info;
  if (Files().lstat(paths.log.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
    // A log left behind: its changes are in the store (a fold's writer died
    // before removing it, or could not flush the folder), or it is not
    // ours. The rename that took its changes in is made durable before it
    // goes, or a power cut could keep its removal and lose the rename. It
    // is replaced by a new file, not cut and rewritten in place: a cut then
    // leaves either file whole, never the new start over the old end.
    if (Files().fsyncDirectory(paths.folder.Get()) != 0) {
      return Said(StoreFile::Folder, paths.folder.Get(), "cannot be flushed", errno);
    }
    if (Files().unlink(paths.log.Get()) != 0 && errno != ENOENT) {
      return Said(StoreFile::Log, paths.log.Get(), "cannot be replaced", errno);
    }
  }
  // Opened without O_TRUNC: a file that is not a regular one is refused
  // before anything is cut.
  FileDescriptor log;
  StoreResult opened = OpenStoreFile(StoreFile::Log, paths.log.Get(),
                                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0666, &info, &log);
  if (!opened.Ok()) return Said(paths.log.Get(), "cannot be made", opened);
  int fd = log.Get();
  mode_t mode = loaded.seen.exists ? static_cast<mode_t>(loaded.seen.mode) : 0;
  const char* doing = "cannot be written";
  // Only a log left behind is cut: on ext4 a truncation to zero makes the
  // close start writing the file back at once (its guard for files
  // rewritten in place), which costs a new log more than its own write.
  bool ok = info.st_size == 0 || Files().ftruncate(fd, 0) == 0;
  if (ok && loaded.seen.exists && (info.st_mode & 07777) != mode) {
    ok = Files().fchmod(fd, mode) == 0;
    if (!ok) doing = "cannot be given the store's mode";
  }
  if (ok && GiveOwner(fd, info) != 0) ok = false, doing = "cannot be given the store's owner";
  ok = ok && WriteAll(fd, text.Data(), text.Count()) == 0 && Files().fstat(fd, &info) == 0;
  int error = errno;
  if (!ok) {
    log.Reset();
    (void)Files().unlink(paths.log.Get());  // a log that extends nothing
    return Said(StoreFile::Log, paths.log.Get(), doing, error);
  }
  kept.logFile.Keep(log.Release(), info);  // later records go through it
  kept.logTimesUnknown = false;
  logState.seen = FromStat(info);
  logState.consumed = text.Count();
  logState.entryFlushed = kAbsent;  // the new log's entry is not durable yet
  logState.matches = true;
  logState.base = LogBase::Same;
  logState.onTop = false;
  flushState.appendedSinceFold = true;
  flushState.unflushed = true;
  return StoreResult();
}

StoreResult Store::Append(const ByteBuffer& record) {
  if (!logState.matches || !logState.seen.exists) return StartLog(record);
  // The kept log as the sync found it, with no torn end: one write.
  if (kept.logFile.Valid() && logState.seen.size == logState.consumed) return AppendKept(record);
  struct stat info;
  FileDescriptor log;
  StoreResult opened = OpenStoreFile(StoreFile::Log, paths.log.Get(),
                                     O_WRONLY | O_APPEND | O_NOFOLLOW, 0, &info, &log);
  if (!opened.Ok()) return Said(paths.log.Get(), "cannot be opened to add a change", opened);
  int fd = log.Get();
  bool ok = true;
  // A record torn by a writer that died is cut off before this one.
  if (static_cast<uint64_t>(info.st_size) != logState.consumed) {
    ok = Files().ftruncate(fd, static_cast<off_t>(logState.consumed)) == 0;
  }
  ok = ok && WriteAll(fd, record.Data(), record.Count()) == 0 && Files().fstat(fd, &info) == 0;
  int error = errno;
  if (!ok) {
    if (log.Valid())
      (void)Files().ftruncate(fd, static_cast<off_t>(logState.consumed));  // best effort
    return Said(StoreFile::Log, paths.log.Get(), "cannot be written", error);
  }
  kept.logFile.Keep(log.Release(), info);  // later records go through it
  kept.logTimesUnknown = false;
  logState.seen = FromStat(info);
  logState.consumed = static_cast<uint64_t>(info.st_size);
  flushState.appendedSinceFold = true;
  flushState.unflushed = true;
  return StoreResult();
}
