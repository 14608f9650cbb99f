// Host stand-in: locking, loading, logging and folding the .reg store.

#include "platform/host/registry/Store.h"

#include "platform/host/registry/ContentHash.h"
#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/KeptDescriptors.h"
#include "platform/host/registry/LockWait.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"
#include "platform/host/registry/StoreReport.h"
#include "platform/host/registry/TemporaryFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

LONG StatusOfWriteError(int error, LONG otherwise) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    default:
      return otherwise;
  }
}

namespace {

// What identifies one version of a file on disk, so an unchanged file is
// not read again. It says nothing about the content: a touch or a copy
// changes it while the content stays (the log's tie is the content hash).
struct Fingerprint {
  bool exists;
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t seconds;
  int64_t nanoseconds;
  uint32_t mode;
  uint32_t owner;
  uint32_t group;
};

bool Same(const Fingerprint& a, const Fingerprint& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return true;
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.seconds == b.seconds &&
         a.nanoseconds == b.nanoseconds;
}

Fingerprint FromStat(const struct stat& info) {
  Fingerprint print;
  print.exists = true;
  print.device = static_cast<uint64_t>(info.st_dev);
  print.inode = static_cast<uint64_t>(info.st_ino);
  print.size = static_cast<uint64_t>(info.st_size);
  print.seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  print.nanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  print.mode = static_cast<uint32_t>(info.st_mode & 07777);
  print.owner = static_cast<uint32_t>(info.st_uid);
  print.group = static_cast<uint32_t>(info.st_gid);
  return print;
}

constexpr Fingerprint kAbsent = {false, 0, 0, 0, 0, 0, 0, 0, 0};

// How a log's base line stands to the store loaded.
enum class LogBase {
  None,   // no log, or one whose header or base line is torn or foreign
  Same,   // it extends this store's content
  Other,  // it extends some other content
};

struct State {
  char* overridePath;  // from RegistryForgetAll
  bool pathsReady;
  char* storePath;
  char* lockPath;
  char* logPath;
  char* folder;
  char* storeName;  // the last component of storePath

  reg::Tree tree;
  bool treeLoaded;
  Fingerprint storeSeen;  // the store the tree was loaded from
  uint64_t storeHash;     // its content's hash, when storeHashKnown
  bool storeHashKnown;    // false after a fold, until a log needs it
  Fingerprint logSeen;    // the log as far as it was applied
  uint64_t logConsumed;   // bytes of the log applied, at a record boundary
  bool logMatches;        // new records go on the end of the log
  LogBase logBase;        // the log's base, as found at the last full load
  bool logOnTop;          // its changes were applied over content they did not extend

  bool failed;  // the last load failed; not retried until the files change
  LONG failStatus;
  Fingerprint failStore;
  Fingerprint failLog;

  bool appendedSinceFold;
  bool unflushed;    // this process wrote changes no flush has made durable yet
  bool flushFolded;  // a flush point of this process rewrote a larger store already
  // The log whose folder entry this process flushed, and the store content
  // it then extended: a later flush of that log needs no folder flush.
  Fingerprint logEntryFlushed;
  uint64_t logEntryBase;
  bool exitRegistered;

  // Kept between calls (KeptDescriptors.h): the lock file, and the log at
  // logPath while it is the one the tree holds (logMatches), open for
  // appending.
  KeptDescriptor lockFile;
  KeptDescriptor logFile;
  bool logTimesUnknown;  // logSeen's times are from before this process's last append
  // CheckReplaceable passed for the store as replaceableFor describes it.
  bool replaceableKnown;
  Fingerprint replaceableFor;
};

State g_state;
std::mutex g_mutex;
bool g_firstFlushFolds = true;  // RegistrySetFirstFlushFolds

LONG StatusFromErrno(int error) {
  switch (error) {
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case kNotRegularFile:
    case ELOOP:
      return ERROR_REGISTRY_CORRUPT;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case kLockHeld:
      return ERROR_TIMEOUT;
    default:
      return StatusOfWriteError(error, ERROR_REGISTRY_IO_FAILED);
  }
}

// Says why `path` could not be `doing` and returns the status for it. Memory
// running out is left to the status (ERROR_NOT_ENOUGH_MEMORY), as for every
// other allocation a call makes; a store too large to hold is said where it
// is read.
LONG Said(const char* path, const char* doing, int error) {
  if (error != ENOMEM) ReportLine(path, "%s: %s", doing, ReasonOf(error));
  return StatusFromErrno(error);
}

char* Join(const char* a, const char* b, const char* c) {
  size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
  char* joined = static_cast<char*>(StorageAllocate(la + lb + lc + 1));
  if (joined == nullptr) return nullptr;
  memcpy(joined, a, la);
  memcpy(joined + la, b, lb);
  memcpy(joined + la + lb, c, lc + 1);
  return joined;
}

void FreePaths() {
  char** paths[] = {&g_state.storePath, &g_state.lockPath, &g_state.logPath, &g_state.folder,
                    &g_state.storeName};
  for (char** path : paths) {
    StorageFree(*path);
    *path = nullptr;
  }
  g_state.pathsReady = false;
}

LONG Fail(LONG status, const Fingerprint& store, const Fingerprint& log) {
  g_state.failed = true;
  g_state.failStatus = status;
  g_state.failStore = store;
  g_state.failLog = log;
  return status;
}

void AtExit();

// The account's home folder when HOME is unset or empty, as XDG tools find
// it: the password database's entry for the effective user.
char* HomeFolder() {
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] != 0) return Join(home, "", "");
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return nullptr;
  }
  return Join(found->pw_dir, "", "");
}

// Works out the store's, log's and lock's paths, following a symlinked
// store to its target, and refuses a store that is not a regular file
// before anything is made beside it.
LONG EnsurePaths() {
  if (g_state.pathsReady) return ERROR_SUCCESS;
  const char* configured = g_state.overridePath;
  char* built = nullptr;
  if (configured == nullptr) {
    const char* variable = getenv("WRENFIELD_REGISTRY");
    if (variable != nullptr && variable[0] != 0) {
      configured = variable;
    } else {
      const char* state = getenv("XDG_STATE_HOME");
      if (state != nullptr && state[0] == '/') {
        built = Join(state, "/wrenfield/registry.reg", "");
      } else {
        char* home = HomeFolder();
        if (home == nullptr) {
          if (!g_state.failed) {
            ReportLine("(no store)", "HOME is unset and the account has no home folder");
          }
          return Fail(ERROR_PATH_NOT_FOUND, kAbsent, kAbsent);
        }
        built = Join(home, "/.local/state/wrenfield/registry.reg", "");
        StorageFree(home);
      }
      if (built == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      configured = built;
    }
  }
  char resolved[PATH_MAX];
  struct stat info;
  const char* store = configured;
  bool link = Files().lstat(configured, &info) == 0 && S_ISLNK(info.st_mode);
  if (link) {
    // A symlinked store is written through to its target.
    if (realpath(configured, resolved) == nullptr) {
      if (!g_state.failed) ReportLine(configured, "a symbolic link to a missing file");
      StorageFree(built);
      return Fail(ERROR_REGISTRY_CORRUPT, kAbsent, kAbsent);
    }
    store = resolved;
  }
  // Something other than a regular file (a folder, a device, a FIFO, or a
  // link to one) is refused here, before a lock file is made beside it.
  int fd = OpenStoreFile(store, O_RDONLY, 0, &info);
  if (fd >= 0) {
    (void)Files().close(fd);  // read-only descriptor
  } else if (errno == kNotRegularFile) {
    if (!g_state.failed) {
      ReportLine(configured, link ? "a symbolic link to something other than a regular file"
                                  : "not a regular file");
    }
    StorageFree(built);
    return Fail(ERROR_REGISTRY_CORRUPT, kAbsent, kAbsent);
  }
  const char* slash = strrchr(store, '/');
  g_state.storePath = Join(store, "", "");
  g_state.lockPath = Join(store, ".lock", "");
  g_state.logPath = Join(store, ".log", "");
  g_state.storeName = Join(slash == nullptr ? store : slash + 1, "", "");
  if (slash == nullptr) {
    g_state.folder = Join(".", "", "");
  } else {
    size_t folderLength = slash == store ? 1 : static_cast<size_t>(slash - store);
    g_state.folder = static_cast<char*>(StorageAllocate(folderLength + 1));
    if (g_state.folder != nullptr) {
      memcpy(g_state.folder, store, folderLength);
      g_state.folder[folderLength] = 0;
    }
  }
  StorageFree(built);
  if (g_state.storePath == nullptr || g_state.lockPath == nullptr || g_state.logPath == nullptr ||
      g_state.folder == nullptr || g_state.storeName == nullptr) {
    FreePaths();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  g_state.pathsReady = true;
  if (!g_state.exitRegistered) {
    g_state.exitRegistered = atexit(AtExit) == 0;
  }
  return ERROR_SUCCESS;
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

// Creates the store's folder and any missing parents, each 0700 and each
// flushed into its parent.
LONG EnsureFolder() {
  struct stat info;
  if (Files().lstat(g_state.folder, &info) == 0) return ERROR_SUCCESS;
  size_t length = strlen(g_state.folder);
  char* path = Join(g_state.folder, "", "");
  if (path == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  LONG status = ERROR_SUCCESS;
  for (size_t i = 1; i <= length; ++i) {
    if (path[i] != '/' && path[i] != 0) continue;
    char held = path[i];
    path[i] = 0;
    if (Files().mkdir(path, 0700) == 0) {
      // The new folder's entry is flushed too, or a power cut could take
      // the folder away with the store and log written into it.
      if (FlushParentOf(path) != 0) {
        status = Said(path, "cannot be flushed", errno);
        path[i] = held;
        break;
      }
    } else if (errno != EEXIST) {
      status = Said(path, "cannot be made", errno);
      path[i] = held;
      break;
    }
    path[i] = held;
  }
  StorageFree(path);
  return status;
}

// The owner new files of the store get: the store's, else the folder's. A
// run as root thus leaves a user's store, log and lock the user's.
void TargetOwner(uid_t* owner, gid_t* group) {
  if (g_state.storeSeen.exists) {
    *owner = g_state.storeSeen.owner;
    *group = g_state.storeSeen.group;
    return;
  }
  struct stat info;
  if (stat(g_state.folder, &info) == 0) {
    *owner = info.st_uid;
    *group = info.st_gid;
  } else {
    *owner = EffectiveUser();
    *group = getegid();
  }
}

// A log's fingerprint; a link there is no log (it is never followed).
Fingerprint StatPath(const char* path) {
  struct stat info;
  if (Files().lstat(path, &info) != 0 || S_ISLNK(info.st_mode)) return kAbsent;
  return FromStat(info);
}

// "; base <size>:<hash>" or "; base none": the store content a log extends.
void BaseLine(bool exists, uint64_t size, uint64_t hash, char* out, size_t capacity) {
  if (!exists) {
    snprintf(out, capacity, "; base none");
    return;
  }
  snprintf(out, capacity, "; base %llx:%016llx", static_cast<unsigned long long>(size),
           static_cast<unsigned long long>(hash));
}

// The content hash of the store a new log extends. A fold leaves it to be
// taken here, of the file as it lies on disk, and only when a log needs it:
// most processes make no change after their fold. The file must still be
// the one the tree was loaded from or written as; one replaced outside the
// lock since this call began fails the call (said), and the next call
// loads it.
LONG EnsureStoreHash() {
  if (g_state.storeHashKnown || !g_state.storeSeen.exists) return ERROR_SUCCESS;
  struct stat info;
  int fd = OpenStoreFile(g_state.storePath, O_RDONLY, 0, &info);
  if (fd < 0) return Said(g_state.storePath, "cannot be read", errno);
  FileDescriptor store(fd);
  if (!Same(FromStat(info), g_state.storeSeen)) {
    ReportLine(g_state.storePath, "changed by another program while in use; read again next call");
    return ERROR_REGISTRY_IO_FAILED;
  }
  ContentHash hash;
  uint8_t chunk[16384];
  while (true) {
    ssize_t got = Files().read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Said(g_state.storePath, "cannot be read", errno);
    if (got == 0) break;
    hash.Add(chunk, static_cast<size_t>(got));
  }
  g_state.storeHash = hash.Value();
  g_state.storeHashKnown = true;
  return ERROR_SUCCESS;
}

struct LogLoad {
  LogBase base;
  Fingerprint seen;
  uint64_t consumed;
  bool records;  // it held records past its base line
};

// What the tree can index: a store or log this large is not read.
constexpr uint64_t kReadBound = UINT32_MAX / 2;
// Past this, a buffer that can't be had is said: the file is too large for
// the memory there is (a small allocation that fails is only the status).
constexpr uint64_t kLarge = 16u << 20;

LONG TooLarge(const char* path, uint64_t size) {
  if (size >= kLarge) {
    ReportLine(path, "too large to read into memory (%llu bytes)",
               static_cast<unsigned long long>(size));
  }
  return ERROR_NOT_ENOUGH_MEMORY;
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

// Applies the log's complete records from byte `from` (0: from the start) to
// `tree`, whatever store content its base line names (the caller decides
// what a base of other content means). A log whose header or base line is
// torn or not ours is left alone; a torn last record is left for the next
// writer to cut.
LONG ApplyLog(uint64_t from, reg::Tree* tree, LogLoad* result) {
  result->base = LogBase::None;
  result->seen = kAbsent;
  result->consumed = 0;
  result->records = false;
  struct stat info;
  int fd = OpenStoreFile(g_state.logPath, O_RDONLY | O_NOFOLLOW, 0, &info);
  if (fd < 0) {
    if (errno == ENOENT) return ERROR_SUCCESS;
    return Said(g_state.logPath, "cannot be read", errno);
  }
  FileDescriptor log(fd);
  // The store's bound holds for the log too: it is read whole and decoded
  // in place, so a load needs about its size.
  uint64_t size = static_cast<uint64_t>(info.st_size);
  ByteBuffer bytes;
  if (size >= kReadBound || !bytes.Reserve(static_cast<uint32_t>(size) + 1)) {
    return TooLarge(g_state.logPath, size);
  }
  int failure = ReadRest(fd, &bytes) != 0 ? errno : 0;
  if (failure == ENOMEM) return TooLarge(g_state.logPath, bytes.Count());
  if (failure != 0) return Said(g_state.logPath, "cannot be read", failure);
  result->seen = FromStat(info);
  result->seen.size = bytes.Count();
  bool hole = false;
  uint32_t whole = WholeRecords(bytes, &hole);
  if (hole) {
    ReportLine(g_state.logPath,
               "zeros after byte %lu, where a power cut lost a change not yet flushed; "
               "the changes from there on are dropped",
               static_cast<unsigned long>(whole));
  }
  const char16_t* units = nullptr;
  uint32_t count = 0;
  uint32_t body = 0;
  ParseError error;
  ParseStatus decoded = DecodeRegFileInPlace(bytes.Data(), whole, &units, &count, &body, &error);
  if (decoded == ParseStatus::OutOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
  if (decoded != ParseStatus::Ok) return ERROR_SUCCESS;  // a torn or foreign log: not ours
  // The base line, which must be complete.
  uint32_t at = body;
  if (at < count && units[at] == u'\r') ++at;  // the blank line after the header
  if (at < count && units[at] == u'\n') ++at;
  static const char kPrefix[] = "; base ";
  uint32_t lineEnd = at;
  while (lineEnd + 1 < count && !(units[lineEnd] == u'\r' && units[lineEnd + 1] == u'\n')) {
    ++lineEnd;
  }
  if (lineEnd + 1 >= count || lineEnd - at < sizeof kPrefix - 1) return ERROR_SUCCESS;
  for (uint32_t i = 0; i < sizeof kPrefix - 1; ++i) {
    if (units[at + i] != static_cast<char16_t>(kPrefix[i])) return ERROR_SUCCESS;
  }
  LONG hashed = EnsureStoreHash();
  if (hashed != ERROR_SUCCESS) return hashed;
  char expected[128];
  BaseLine(g_state.storeSeen.exists, g_state.storeSeen.size, g_state.storeHash, expected,
           sizeof expected);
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
        ParseRegBody(units, start, end, LineOf(units, start), ParseMode::Log, tree, &error);
    if (parsed == ParseStatus::OutOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
    if (parsed != ParseStatus::Ok) {
      ReportParseError(g_state.logPath, error);
      return ERROR_REGISTRY_CORRUPT;
    }
  }
  result->consumed = 2 + static_cast<uint64_t>(end < start ? start : end) * 2;
  return ERROR_SUCCESS;
}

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

// Reads the store whole, after its header was judged on the first bytes (a
// large file of something else is refused before it is read).
LONG ReadStore(int fd, ByteBuffer* bytes, const Fingerprint& store) {
  constexpr uint32_t kHead = 4096;
  uint64_t expected = store.size;
  if (!bytes->Reserve(kHead)) return ERROR_NOT_ENOUGH_MEMORY;
  while (bytes->Count() < kHead) {
    ssize_t got = Files().read(fd, bytes->Data() + bytes->Count(), kHead - bytes->Count());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Said(g_state.storePath, "cannot be read", errno);
    if (got == 0) break;
    bytes->SetCount(bytes->Count() + static_cast<uint32_t>(got));
  }
  if (bytes->Count() < kHead) return ERROR_SUCCESS;  // the whole file, judged by the caller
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
  if (judged == ParseStatus::OutOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
  if (judged != ParseStatus::Ok) {
    ReportParseError(g_state.storePath, error);
    return ERROR_REGISTRY_CORRUPT;
  }
  // A store past what the tree can index, or a large one whose buffer can't
  // be had, is said; a small allocation that fails is only the status.
  bool held = expected < kReadBound && bytes->Reserve(static_cast<uint32_t>(expected) + 1);
  int failure = held && ReadRest(fd, bytes) != 0 ? errno : 0;
  if (!held || failure == ENOMEM) return TooLarge(g_state.storePath, expected);
  if (failure != 0) return Said(g_state.storePath, "cannot be read", failure);
  return ERROR_SUCCESS;
}

// Loads the store and its log afresh into a new tree, swapped in on success.
LONG FullLoad(int fd, const Fingerprint& store) {
  reg::Tree scratch;
  if (!InitTree(&scratch)) return ERROR_NOT_ENOUGH_MEMORY;
  uint64_t hash = 0;
  if (store.exists) {
    ByteBuffer bytes;
    LONG read = ReadStore(fd, &bytes, store);
    if (read != ERROR_SUCCESS) {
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
      if (status == ParseStatus::OutOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
      ReportParseError(g_state.storePath, error);
      return ERROR_REGISTRY_CORRUPT;
    }
    AdoptText(&scratch, bytes.Release());  // the pending values lie in it
  }
  Fingerprint previousStore = g_state.storeSeen;
  uint64_t previousHash = g_state.storeHash;
  bool previousKnown = g_state.storeHashKnown;
  g_state.storeSeen = store;  // for the base line ApplyLog expects
  g_state.storeHash = hash;
  g_state.storeHashKnown = true;
  LogLoad log;
  LONG status = ApplyLog(0, &scratch, &log);
  bool onTop = false;
  if (status == ERROR_SUCCESS && log.base == LogBase::Other && log.records) {
    // The log extends other content than the store's. Either its changes
    // are in the store already (a fold's writer died between the rename and
    // the log's removal), or the store was changed outside (an editor, a
    // restore) while acknowledged changes waited: those are kept, applied
    // over what is there now, and said.
    bool known = false;
    bool included = TreeIsStore(scratch, hash, &known);
    if (!known) {
      status = ERROR_NOT_ENOUGH_MEMORY;
    } else if (!included) {
      onTop = true;
    }
  }
  if (status != ERROR_SUCCESS) {
    g_state.storeSeen = previousStore;
    g_state.storeHash = previousHash;
    g_state.storeHashKnown = previousKnown;
    FreeTree(&scratch);
    return status;
  }
  if (onTop && !g_state.logOnTop) {
    ReportLine(g_state.logPath,
               "changes waiting here were made to other content than the store now holds; "
               "they are applied over it");
  }
  SwapTrees(&scratch, &g_state.tree);
  FreeTree(&scratch);
  g_state.treeLoaded = true;
  // The files changed other than by the log growing: the log found may be
  // a new one at an old one's inode, its folder entry not yet durable.
  g_state.logEntryFlushed = kAbsent;
  g_state.logSeen = log.seen;
  g_state.logTimesUnknown = false;
  g_state.logConsumed = log.consumed;
  g_state.logBase = log.base;
  g_state.logOnTop = onTop;
  // New records extend a log whose changes the tree holds and the store
  // does not; a log the store already holds, or none, starts afresh.
  g_state.logMatches = log.base == LogBase::Same || onTop;
  g_state.failed = false;
  return ERROR_SUCCESS;
}

// True when `info` (the log's, through the kept descriptor or its path) is
// the log as the tree last saw it. After this process's own append its
// times are not known; its inode and size then say it all, since every
// writer's step grows the log (an append; a torn end is cut only beneath a
// record that follows it), or removes or replaces it (a fold, a new log):
// the times are taken from `info`.
bool LogAsLeft(const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_nlink == 0) return false;
  Fingerprint now = FromStat(info);
  if (!g_state.logTimesUnknown) return Same(now, g_state.logSeen);
  const Fingerprint& seen = g_state.logSeen;
  if (!seen.exists || now.device != seen.device || now.inode != seen.inode ||
      now.size != seen.size || now.size != g_state.logConsumed) {
    return false;
  }
  g_state.logSeen = now;
  g_state.logTimesUnknown = false;
  return true;
}

// The log as the tree last saw it: one fstat of the kept descriptor, or one
// lstat of the path (a link there is no log).
bool LogUnchanged() {
  struct stat info;
  if (g_state.logFile.Valid()) {
    return Files().fstat(g_state.logFile.Get(), &info) == 0 && LogAsLeft(info);
  }
  if (Files().lstat(g_state.logPath, &info) != 0) return errno == ENOENT && !g_state.logSeen.exists;
  if (S_ISLNK(info.st_mode)) return !g_state.logSeen.exists;
  return LogAsLeft(info);
}

// True when neither the store nor the log changed since the tree was
// brought up to date, told from their entries alone (two system calls):
// the common case of a call, which then opens no file.
bool Unchanged() {
  if (!g_state.treeLoaded || g_state.failed) return false;
  struct stat info;
  Fingerprint store = kAbsent;
  if (Files().lstat(g_state.storePath, &info) == 0) {
    if (!S_ISREG(info.st_mode)) return false;  // opened below, and refused there
    store = FromStat(info);
  } else if (errno != ENOENT) {
    return false;
  }
  return Same(store, g_state.storeSeen) && LogUnchanged();
}

// The kept log descriptor stays only while it is the log the tree holds.
void DropStaleLogDescriptor() {
  if (!g_state.logFile.Valid()) return;
  const Fingerprint& seen = g_state.logSeen;
  if (!seen.exists || !g_state.logMatches || !g_state.logFile.Holds(seen.device, seen.inode)) {
    g_state.logFile.Close();
  }
}

LONG Refresh() {
  if (Unchanged()) return ERROR_SUCCESS;
  Fingerprint store = kAbsent;
  struct stat info;
  int fd = OpenStoreFile(g_state.storePath, O_RDONLY, 0, &info);
  if (fd < 0 && errno != ENOENT) {
    int error = errno;
    Fingerprint log = StatPath(g_state.logPath);
    if (g_state.failed && Same(log, g_state.failLog)) return g_state.failStatus;
    return Fail(Said(g_state.storePath, "cannot be opened", error), kAbsent, log);
  }
  FileDescriptor opened(fd);
  if (fd >= 0) store = FromStat(info);
  Fingerprint log = StatPath(g_state.logPath);
  LONG status = ERROR_SUCCESS;
  if (g_state.failed && Same(store, g_state.failStore) && Same(log, g_state.failLog)) {
    status = g_state.failStatus;
  } else if (g_state.treeLoaded && !g_state.failed && Same(store, g_state.storeSeen) &&
             Same(log, g_state.logSeen)) {
    status = ERROR_SUCCESS;
  } else if (g_state.treeLoaded && !g_state.failed && Same(store, g_state.storeSeen) &&
             g_state.logMatches && log.exists && log.device == g_state.logSeen.device &&
             log.inode == g_state.logSeen.inode && log.size >= g_state.logConsumed) {
    // Only the log grew: apply its new records.
    LogLoad more;
    status = ApplyLog(g_state.logConsumed, &g_state.tree, &more);
    if (status == ERROR_SUCCESS && more.base == g_state.logBase) {
      g_state.logSeen = more.seen;
      g_state.logTimesUnknown = false;
      g_state.logConsumed = more.consumed;
    } else if (status == ERROR_SUCCESS) {
      status = FullLoad(fd, store);
    } else if (status == ERROR_REGISTRY_CORRUPT) {
      status = Fail(status, store, log);
    }
  } else {
    status = FullLoad(fd, store);
    if (status == ERROR_REGISTRY_CORRUPT) status = Fail(status, store, log);
  }
  return status;
}

void AtExit() {
  std::lock_guard<std::mutex> guard(g_mutex);
  (void)StoreExit();
  StorageFree(g_state.overridePath);
  g_state.overridePath = nullptr;
}

// Removes the temporary files of writers that died mid-fold. The exclusive
// lock is held, so no live writer of this store owns one. Only names the
// store makes (with their check digits), only regular files owned by this
// user or the store's owner; links are never followed. The folder is read
// with getdents64 into a buffer on the stack (no allocation).
bool RemoveLeftovers() {
  int dir = open(g_state.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool removed = false;
  alignas(8) char entries[4096];
  char path[PATH_MAX];
  uid_t owner;
  gid_t group;
  TargetOwner(&owner, &group);
  while (true) {
    long got = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2),
      // type (1), then the NUL-terminated name.
      unsigned short length;
      memcpy(&length, entries + at + 16, sizeof length);
      const char* name = entries + at + 19;
      at += length;
      if (!IsStoreTemporary(g_state.storeName, name)) continue;
      int n = snprintf(path, sizeof path, "%s/%s", g_state.folder, name);
      if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;
      struct stat info;
      if (Files().lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) continue;
      if (info.st_uid != EffectiveUser() && info.st_uid != owner) continue;
      if (Files().unlink(path) == 0) removed = true;
    }
  }
  (void)close(dir);  // read-only descriptor
  return removed;
}

// A store the user may not write is not replaced by one of the user's own
// (a rename would succeed in a writable folder): ERROR_ACCESS_DENIED, said.
// Nor is a store owned by another user replaced when the new file could not
// be given that owner.
LONG CheckReplaceableNow() {
  if (!g_state.storeSeen.exists) return ERROR_SUCCESS;
  if (faccessat(AT_FDCWD, g_state.storePath, W_OK, AT_EACCESS) != 0) {
    if (errno == ENOENT) return ERROR_SUCCESS;  // gone since: a new store is made
    return Said(g_state.storePath, "not replaced", errno);
  }
  if (EffectiveUser() != 0 && g_state.storeSeen.owner != EffectiveUser()) {
    ReportLine(g_state.storePath, "not replaced: owned by user %u, and a new file would be %u's",
               static_cast<unsigned>(g_state.storeSeen.owner),
               static_cast<unsigned>(EffectiveUser()));
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// The same, remembered for the store as the tree saw it then (WriteReady).
LONG CheckReplaceable() {
  g_state.replaceableKnown = false;
  LONG status = CheckReplaceableNow();
  if (status == ERROR_SUCCESS) {
    g_state.replaceableKnown = true;
    g_state.replaceableFor = g_state.storeSeen;
  }
  return status;
}

// Before a lock file is made beside the store, the store is judged by its
// first bytes as a load judges them (byte-order mark, encoding, header
// line): a file that is no store, named by mistake, gets nothing made
// beside it. Said as a load says it.
LONG JudgeBeforeLock() {
  struct stat info;
  if (Files().lstat(g_state.lockPath, &info) == 0 || errno != ENOENT) return ERROR_SUCCESS;
  int fd = OpenStoreFile(g_state.storePath, O_RDONLY, 0, &info);
  if (fd < 0) {
    if (errno == ENOENT) return ERROR_SUCCESS;  // no store yet: one is made
    return Said(g_state.storePath, "cannot be opened", errno);
  }
  FileDescriptor store(fd);
  constexpr uint32_t kHead = 4096;
  uint8_t head[kHead];
  uint32_t got = 0;
  while (got < kHead) {
    ssize_t n = Files().read(fd, head + got, kHead - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Said(g_state.storePath, "cannot be read", errno);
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
  if (status == ParseStatus::OutOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
  if (status == ParseStatus::Ok) return ERROR_SUCCESS;
  if (got == kHead && odd && error.line == 0 && error.byteOffset == 2) {
    error.byteOffset = static_cast<uint64_t>(info.st_size) - 1;
  }
  ReportParseError(g_state.storePath, error);
  return ERROR_REGISTRY_CORRUPT;
}

// Takes the flock on the kept lock file, waited for a bounded time.
LONG LockKept(bool exclusive, StoreLock* lock) {
  pid_t holder = 0;
  if (WaitForLock(g_state.lockFile.Get(), exclusive, &holder) != 0) {
    if (errno != kLockHeld) return Said(g_state.lockPath, "cannot be locked", errno);
    if (holder != 0) {
      ReportLine(g_state.lockPath, "held by process %ld for over %ld ms; given up",
                 static_cast<long>(holder), LockWaitMilliseconds());
    } else {
      ReportLine(g_state.lockPath,
                 "held or waited for by other processes for over %ld ms; given up",
                 LockWaitMilliseconds());
    }
    return ERROR_TIMEOUT;
  }
  lock->fd = g_state.lockFile.Get();
  return ERROR_SUCCESS;
}

// A forked child closes its copies of the kept descriptors (see
// KeptDescriptors.h); it opens its own at its next call.
void ForgetKeptInChild() {
  g_state.lockFile.CloseInChild();
  g_state.logFile.CloseInChild();
}

// Opens (making it when `exclusive`) the lock file and keeps it: never
// through a link, never blocking on a FIFO, a regular file only, read-only
// (flock needs no more, so a lock another user made still serves); then
// takes it, waited for a bounded time. A kept lock file serves while the
// path still names it: one removed by hand gives way to the one now there
// (or, for a writer, to a new one), from the first call that finds the
// store's files changed (another process's change, made under the new one).
LONG TakeLock(bool exclusive, StoreLock* lock) {
  struct stat info;
  if (g_state.lockFile.Valid()) {
    if (Files().lstat(g_state.lockPath, &info) == 0 && S_ISREG(info.st_mode) &&
        g_state.lockFile.Holds(info.st_dev, info.st_ino)) {
      return LockKept(exclusive, lock);
    }
    g_state.lockFile.Close();
  }
  if (exclusive) {
    LONG judged = JudgeBeforeLock();
    if (judged != ERROR_SUCCESS) return judged;
  }
  int flags = O_RDONLY | O_NOFOLLOW | (exclusive ? O_CREAT : 0);
  int fd = OpenStoreFile(g_state.lockPath, flags, 0666, &info);
  if (fd < 0) {
    // A reader that finds no lock file (no writer has been here, or the
    // folder is read-only) reads without one: stores are replaced by rename
    // and torn log records are skipped.
    if (!exclusive && (errno == ENOENT || errno == EACCES)) return ERROR_SUCCESS;
    return Said(g_state.lockPath, "cannot be opened", errno);
  }
  FileDescriptor held(fd);
  uid_t owner;
  gid_t group;
  TargetOwner(&owner, &group);
  if (EffectiveUser() == 0 && KeepOwner(fd, info, owner, group) != 0) {
    return Said(g_state.lockPath, "cannot be given the store's owner", errno);
  }
  OnForkedChild(ForgetKeptInChild);
  g_state.lockFile.Keep(held.Release(), info);
  return LockKept(exclusive, lock);
}

// A change may skip the slow path's checks when the tree is current, the
// lock file kept, the store found replaceable as the tree last saw it (the
// checks are of things that can't change while its entry stays), and the
// log kept open: through its descriptor, a fold by another process shows
// (the log removed) without a look at the store, and no new log can take
// its inode. Without a log to keep, a fold and a new log's removal by
// others would leave the path as it was, and only the store would show it.
bool WriteReady() {
  const Fingerprint& seen = g_state.storeSeen;
  const Fingerprint& checked = g_state.replaceableFor;
  return g_state.treeLoaded && !g_state.failed && g_state.lockFile.Valid() &&
         g_state.logFile.Valid() && g_state.logMatches && g_state.replaceableKnown &&
         Same(seen, checked) && seen.mode == checked.mode && seen.owner == checked.owner &&
         seen.group == checked.group;
}

}  // namespace

std::mutex& RegistryMutex() {
  return g_mutex;
}

reg::Tree* StoreTree() {
  return &g_state.tree;
}

StoreLock::~StoreLock() {
  StoreUnlock(this);
}

namespace {

LONG Sync(bool exclusive, bool holdShared, StoreLock* lock) {
  StoreUnlock(lock);
  LONG status = EnsurePaths();
  if (status != ERROR_SUCCESS) return status;
  // A read of a tree whose files are as it last saw them takes no lock:
  // every writer's step changes one of them (an append grows the log, a
  // fold renames the store and removes the log), so nothing changed up to
  // this moment, and what another process changes from here is seen by the
  // next call.
  if (!exclusive && !holdShared && Unchanged()) return ERROR_SUCCESS;
  // A change on a current tree: the lock, then one look at the log, which
  // every other writer's step changes too. Anything changed: the slow path.
  if (exclusive && WriteReady()) {
    status = LockKept(/*exclusive=*/true, lock);
    if (status != ERROR_SUCCESS) return status;
    if (LogUnchanged()) return ERROR_SUCCESS;
    StoreUnlock(lock);
  }
  if (exclusive) {
    status = EnsureFolder();
    if (status != ERROR_SUCCESS) return status;
  }
  status = TakeLock(exclusive, lock);
  if (status != ERROR_SUCCESS) return status;
  status = Refresh();
  DropStaleLogDescriptor();
  if (status == ERROR_SUCCESS && exclusive) status = CheckReplaceable();
  if (status == ERROR_SUCCESS && exclusive && g_state.logOnTop) {
    // Changes applied over an outside edit become the store at once, so
    // they are not reapplied (and said) by every later load.
    (void)StoreFold();  // when this fails the log still holds them
  }
  if (status != ERROR_SUCCESS) StoreUnlock(lock);
  return status;
}

}  // namespace

LONG StoreSync(bool exclusive, StoreLock* lock) {
  return Sync(exclusive, /*holdShared=*/false, lock);
}

LONG StoreHoldShared(StoreLock* lock) {
  return Sync(/*exclusive=*/false, /*holdShared=*/true, lock);
}

LONG StorePaths(const char** store, const char** log, const char** lock) {
  LONG status = EnsurePaths();
  if (status != ERROR_SUCCESS) return status;
  *store = g_state.storePath;
  *log = g_state.logPath;
  *lock = g_state.lockPath;
  return ERROR_SUCCESS;
}

void StoreUnlock(StoreLock* lock) {
  // A lock that can't be let go is let go by closing its only descriptor.
  if (lock->fd >= 0 && lock->fd == g_state.lockFile.Get() && Files().unlock(lock->fd) != 0) {
    g_state.lockFile.Close();
  }
  lock->fd = -1;
}

namespace {

// Gives a file the store makes the owner its store has (or would have).
// Root must manage it; another user keeps the group when it can.
int GiveOwner(int fd, const struct stat& info) {
  uid_t owner;
  gid_t group;
  TargetOwner(&owner, &group);
  if (EffectiveUser() != 0) {
    if (info.st_gid != group) (void)KeepOwner(fd, info, info.st_uid, group);  // best effort
    return 0;
  }
  return KeepOwner(fd, info, owner, group);
}

// Starts a fresh log: header, the store content it extends, then `record`.
LONG StartLog(const ByteBuffer& record) {
  LONG hashed = EnsureStoreHash();
  if (hashed != ERROR_SUCCESS) return hashed;
  ByteBuffer text;
  char base[128];
  BaseLine(g_state.storeSeen.exists, g_state.storeSeen.size, g_state.storeHash, base, sizeof base);
  if (!AppendHeader(&text) || !AppendAscii(base, &text) || !AppendAscii("\r\n\r\n", &text) ||
      !text.Append(record.Data(), record.Count())) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  struct stat info;
  if (Files().lstat(g_state.logPath, &info) == 0 && S_ISREG(info.st_mode)) {
    // A log left behind: its changes are in the store (a fold's writer died
    // before removing it, or could not flush the folder), or it is not
    // ours. The rename that took its changes in is made durable before it
    // goes, or a power cut could keep its removal and lose the rename. It
    // is replaced by a new file, not cut and rewritten in place: a cut then
    // leaves either file whole, never the new start over the old end.
    if (Files().fsyncDirectory(g_state.folder) != 0) {
      return Said(g_state.folder, "cannot be flushed", errno);
    }
    if (Files().unlink(g_state.logPath) != 0 && errno != ENOENT) {
      return Said(g_state.logPath, "cannot be replaced", errno);
    }
  }
  // Opened without O_TRUNC: a file that is not a regular one is refused
  // before anything is cut.
  int fd = OpenStoreFile(g_state.logPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0666, &info);
  if (fd < 0) return Said(g_state.logPath, "cannot be made", errno);
  FileDescriptor log(fd);
  mode_t mode = g_state.storeSeen.exists ? static_cast<mode_t>(g_state.storeSeen.mode) : 0;
  const char* doing = "cannot be written";
  // Only a log left behind is cut: on ext4 a truncation to zero makes the
  // close start writing the file back at once (its guard for files
  // rewritten in place), which costs a new log more than its own write.
  bool ok = info.st_size == 0 || Files().ftruncate(fd, 0) == 0;
  if (ok && g_state.storeSeen.exists && (info.st_mode & 07777) != mode) {
    ok = Files().fchmod(fd, mode) == 0;
    if (!ok) doing = "cannot be given the store's mode";
  }
  if (ok && GiveOwner(fd, info) != 0) ok = false, doing = "cannot be given the store's owner";
  ok = ok && WriteAll(fd, text.Data(), text.Count()) == 0 && Files().fstat(fd, &info) == 0;
  int error = errno;
  if (!ok) {
    log.Reset();
    (void)Files().unlink(g_state.logPath);  // a log that extends nothing
    return Said(g_state.logPath, doing, error);
  }
  g_state.logFile.Keep(log.Release(), info);  // later records go through it
  g_state.logSeen = FromStat(info);
  g_state.logTimesUnknown = false;
  g_state.logConsumed = text.Count();
  g_state.logEntryFlushed = kAbsent;  // the new log's entry is not durable yet
  g_state.logMatches = true;
  g_state.logBase = LogBase::Same;
  g_state.logOnTop = false;
  g_state.appendedSinceFold = true;
  g_state.unflushed = true;
  return ERROR_SUCCESS;
}

}  // namespace

LONG StoreAppend(const ByteBuffer& record) {
  if (!g_state.logMatches || !g_state.logSeen.exists) return StartLog(record);
  if (g_state.logFile.Valid() && g_state.logSeen.size == g_state.logConsumed) {
    // The log is as the sync found it (StoreSync, under this lock), with no
    // torn end: one write. Its new times are taken by the next look at it.
    int fd = g_state.logFile.Get();
    if (WriteAll(fd, record.Data(), record.Count()) != 0) {
      int error = errno;
      (void)Files().ftruncate(fd, static_cast<off_t>(g_state.logConsumed));  // best effort
      return Said(g_state.logPath, "cannot be written", error);
    }
    g_state.logConsumed += record.Count();
    g_state.logSeen.size = g_state.logConsumed;
    g_state.logTimesUnknown = true;
    g_state.appendedSinceFold = true;
    g_state.unflushed = true;
    return ERROR_SUCCESS;
  }
  struct stat info;
  int fd = OpenStoreFile(g_state.logPath, O_WRONLY | O_APPEND | O_NOFOLLOW, 0, &info);
  if (fd < 0) return Said(g_state.logPath, "cannot be opened to add a change", errno);
  FileDescriptor log(fd);
  bool ok = true;
  // A record torn by a writer that died is cut off before this one.
  if (static_cast<uint64_t>(info.st_size) != g_state.logConsumed) {
    ok = Files().ftruncate(fd, static_cast<off_t>(g_state.logConsumed)) == 0;
  }
  ok = ok && WriteAll(fd, record.Data(), record.Count()) == 0 && Files().fstat(fd, &info) == 0;
  int error = errno;
  if (!ok) {
    (void)Files().ftruncate(fd, static_cast<off_t>(g_state.logConsumed));  // best effort
    return Said(g_state.logPath, "cannot be written", error);
  }
  g_state.logFile.Keep(log.Release(), info);  // later records go through it
  g_state.logSeen = FromStat(info);
  g_state.logTimesUnknown = false;
  g_state.logConsumed = static_cast<uint64_t>(info.st_size);
  g_state.appendedSinceFold = true;
  g_state.unflushed = true;
  return ERROR_SUCCESS;
}

bool StoreHasLog() {
  return g_state.logSeen.exists && g_state.logMatches;
}

namespace {

// Store and log within this are small: a flush point folds them, so the
// few changes of one run cost one rewrite, not one each.
constexpr uint64_t kLogFloor = 64 * 1024;
// A log may grow to the store's size before it is folded, and to this
// beside a small or absent store: a fold costs three flushes, so changing
// values again and again costs one every few thousand changes, and a load
// beside a small store reads at most this much log.
constexpr uint64_t kLogGrowthFloor = 1024 * 1024;

}  // namespace

void StoreFoldIfLarge() {
  uint64_t storeSize = g_state.storeSeen.exists ? g_state.storeSeen.size : 0;
  uint64_t limit = storeSize > kLogGrowthFloor ? storeSize : kLogGrowthFloor;
  if (g_state.logConsumed > limit) (void)StoreFold();  // the log keeps everything
}

namespace {

struct FoldTarget {
  int fd;
  int error;  // errno of a failed write
};

bool WriteToFold(const uint8_t* bytes, uint32_t size, void* context) {
  FoldTarget* target = static_cast<FoldTarget*>(context);
  if (WriteAll(target->fd, bytes, size) == 0) return true;
  target->error = errno;
  return false;
}

}  // namespace

// The new store's hash is left to EnsureStoreHash, which takes it of the
// file written, should a later change start a log (the tree written out
// again may differ: reading a section kept in its stored order sorts it).
LONG StoreFold() {
  if (!StoreHasLog()) {
    g_state.appendedSinceFold = false;
    return ERROR_SUCCESS;  // nothing to fold
  }
  LONG status = EnsureFolder();
  if (status != ERROR_SUCCESS) return status;
  // Asked afresh: a change may have gone by the remembered answer
  // (WriteReady), and the fold is where the store would be replaced.
  status = CheckReplaceable();
  if (status != ERROR_SUCCESS) return status;
  TemporaryFile temporary;
  int fd = temporary.Create(g_state.folder, g_state.storeName);
  if (fd < 0) return Said(g_state.folder, "no temporary file can be made there", errno);
  struct stat info;
  mode_t mode =
      g_state.storeSeen.exists ? static_cast<mode_t>(g_state.storeSeen.mode) : NewFileMode();
  // The mode and owner are set before the data goes out, so the flush
  // covers them too.
  const char* doing = "cannot be written";
  bool ok = Files().fchmod(fd, mode) == 0 && Files().fstat(fd, &info) == 0;
  if (ok && GiveOwner(fd, info) != 0) ok = false, doing = "cannot be given the store's owner";
  int error = errno;
  FoldTarget target{fd, 0};
  if (ok) {
    ok = WriteStore(g_state.tree, StoreSink{WriteToFold, &target});
    error = !ok && target.error == 0 ? ENOMEM : target.error;
  }
  if (ok && (Files().fsync(fd) != 0 || Files().fstat(fd, &info) != 0)) ok = false, error = errno;
  if (ok && temporary.Close() != 0) ok = false, error = errno;
  if (!ok) return Said(temporary.Path(), doing, error);  // the old store stays as it was
  if (temporary.Keep(g_state.storePath) != 0)
    return Said(g_state.storePath, "cannot be replaced", errno);
  g_state.storeSeen = FromStat(info);
  g_state.replaceableFor = g_state.storeSeen;  // its mode and owner, as checked above
  g_state.storeHash = 0;
  g_state.storeHashKnown = false;
  g_state.logFile.Close();
  g_state.logTimesUnknown = false;
  g_state.logSeen = kAbsent;
  g_state.logConsumed = 0;
  g_state.logMatches = false;
  g_state.logBase = LogBase::None;
  g_state.logOnTop = false;
  g_state.logEntryFlushed = kAbsent;
  g_state.appendedSinceFold = false;
  // Until the rename is durable the log may be all that holds changes other
  // processes flushed: it stays (a load finds its changes in the store by
  // content) and the next writer replaces it.
  if (Files().fsyncDirectory(g_state.folder) != 0) {
    return Said(g_state.folder, "cannot be flushed", errno);
  }
  (void)RemoveLeftovers();
  // The log the new store took in goes, durably before the fold counts as
  // done: a power cut that brought it back would apply its changes over
  // the newer store, undoing whatever was changed after them (a log names
  // the store content it extends, and the store may come to hold that
  // content again).
  if (Files().unlink(g_state.logPath) != 0) {
    if (errno != ENOENT) return Said(g_state.logPath, "cannot be removed", errno);
  } else if (Files().fsyncDirectory(g_state.folder) != 0) {
    return Said(g_state.folder, "cannot be flushed", errno);
  }
  g_state.unflushed = false;  // the new store holds every change
  return ERROR_SUCCESS;
}

namespace {

// Makes the log's records durable: its fsync, and the folder's when this
// process has not yet flushed the folder's entry for this log (one it
// made, or another process did and may not have flushed yet).
LONG FlushLog() {
  if (g_state.logFile.Valid()) {
    if (Files().fsync(g_state.logFile.Get()) != 0) {
      return Said(g_state.logPath, "cannot be flushed", errno);
    }
  } else {
    struct stat info;
    int fd = OpenStoreFile(g_state.logPath, O_WRONLY | O_APPEND | O_NOFOLLOW, 0, &info);
    if (fd < 0) return Said(g_state.logPath, "cannot be opened to flush it", errno);
    FileDescriptor log(fd);
    if (Files().fsync(fd) != 0 || log.Close() != 0) {
      return Said(g_state.logPath, "cannot be flushed", errno);
    }
  }
  const Fingerprint& flushed = g_state.logEntryFlushed;
  bool entryDurable = flushed.exists && flushed.device == g_state.logSeen.device &&
                      flushed.inode == g_state.logSeen.inode &&
                      g_state.logEntryBase == g_state.storeHash;
  if (!entryDurable) {
    if (Files().fsyncDirectory(g_state.folder) != 0) {
      return Said(g_state.folder, "cannot be flushed", errno);
    }
    g_state.logEntryFlushed = g_state.logSeen;
    g_state.logEntryBase = g_state.storeHash;
  }
  g_state.unflushed = false;
  return ERROR_SUCCESS;
}

// After a failed fold (said), the log is made durable when it still holds
// this process's changes: the changes are durable then (a full disk fails
// the rewrite, not the flush of what is written), and the flush point
// succeeds. A fold that failed once the new store was in place (its folder
// could not be flushed) fails the flush point.
LONG FlushLogAfter(LONG folded) {
  if (folded == ERROR_SUCCESS || !g_state.unflushed || !StoreHasLog()) return folded;
  return FlushLog() == ERROR_SUCCESS ? ERROR_SUCCESS : folded;
}

}  // namespace

bool StoreUnflushed() {
  return g_state.unflushed;
}

LONG StoreFlush(bool everyProcess) {
  if (!g_state.unflushed && !(everyProcess && StoreHasLog())) return ERROR_SUCCESS;
  if (!StoreHasLog()) {
    // Another process folded this one's changes into the store. Its rename
    // is flushed here too, in case it died before flushing the folder.
    if (Files().fsyncDirectory(g_state.folder) != 0) {
      return Said(g_state.folder, "cannot be flushed", errno);
    }
    g_state.unflushed = false;
    return ERROR_SUCCESS;
  }
  uint64_t storeSize = g_state.storeSeen.exists ? g_state.storeSeen.size : 0;
  bool small = storeSize + g_state.logConsumed <= kLogFloor;
  if (small || (g_firstFlushFolds && !g_state.flushFolded)) {
    // A small store is rewritten rather than its log flushed: the same two
    // flushes, and the log is gone. So is a larger one at the first flush
    // point of a process: a program that makes its changes and ends (most
    // do) rewrites the store once and never flushes the log. Later flush
    // points flush the log, so closing keys never costs a rewrite each.
    if (!small) g_state.flushFolded = true;
    return FlushLogAfter(StoreFold());
  }
  return FlushLog();
}

namespace {

// Forgets the tree, the paths and what was seen of the files (not the
// store chosen by StoreReset).
void ForgetLoaded() {
  FreeTree(&g_state.tree);
  g_state.treeLoaded = false;
  FreePaths();
  g_state.storeSeen = kAbsent;
  g_state.storeHash = 0;
  g_state.storeHashKnown = false;
  g_state.logSeen = kAbsent;
  g_state.logConsumed = 0;
  g_state.logMatches = false;
  g_state.logBase = LogBase::None;
  g_state.logOnTop = false;
  g_state.failed = false;
  g_state.appendedSinceFold = false;
  g_state.unflushed = false;
  g_state.logEntryFlushed = kAbsent;
  g_state.logEntryBase = 0;
  g_state.flushFolded = false;
  g_state.lockFile.Close();
  g_state.logFile.Close();
  g_state.logTimesUnknown = false;
  g_state.replaceableKnown = false;
}

}  // namespace

void StoreSetFirstFlushFolds(bool folds) {
  g_firstFlushFolds = folds;
}

LONG StoreExit() {
  LONG status = ERROR_SUCCESS;
  if (g_state.appendedSinceFold || g_state.unflushed) {
    StoreLock lock;  // let go before the kept lock file is closed below
    status = StoreSync(/*exclusive=*/true, &lock);
    if (status == ERROR_SUCCESS) {
      // The log keeps the changes when the fold fails (and it says so).
      status = g_state.appendedSinceFold ? FlushLogAfter(StoreFold()) : ERROR_SUCCESS;
      // When nothing was left to fold, another process folded this one's changes.
      if (status == ERROR_SUCCESS) status = StoreFlush(/*everyProcess=*/false);
    }
  }
  ForgetLoaded();
  return status;
}

void StoreReset(const char* path) {
  ForgetLoaded();
  StorageFree(g_state.overridePath);
  g_state.overridePath = nullptr;
  if (path != nullptr) {
    g_state.overridePath = Join(path, "", "");  // null (environment's choice) when memory is out
  }
  ReportForget();
}
