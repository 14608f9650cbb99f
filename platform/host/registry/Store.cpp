// Host stand-in: locking, loading, logging and folding the .reg store.

#include "platform/host/registry/Store.h"

#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// What identifies one version of a file: a writer never changes a store in
// place, so a new version always differs in inode, size or mtime.
struct Fingerprint {
  bool exists;
  uint64_t device;
  uint64_t inode;
  uint64_t size;
  int64_t seconds;
  int64_t nanoseconds;
  uint32_t mode;
};

bool Same(const Fingerprint& a, const Fingerprint& b) {
  if (a.exists != b.exists) return false;
  if (!a.exists) return true;
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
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
  return print;
}

constexpr Fingerprint kAbsent = {false, 0, 0, 0, 0, 0, 0};

struct State {
  char* overridePath;  // from RegistryTestingUseStore
  bool pathsReady;
  char* storePath;
  char* lockPath;
  char* logPath;
  char* folder;
  char* tempTemplate;

  RegTree tree;
  bool treeLoaded;
  Fingerprint storeSeen;  // the store the tree was loaded from
  Fingerprint logSeen;    // the log as far as it was applied
  uint64_t logConsumed;   // bytes of the log applied, at a record boundary
  bool logMatches;        // the log extends storeSeen

  bool failed;  // the last load failed; not retried until the files change
  LONG failStatus;
  Fingerprint failStore;
  Fingerprint failLog;

  bool appendedSinceFold;
  bool exitRegistered;
};

State g_state;
std::mutex g_mutex;

LONG StatusFromErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

char* Join(const char* a, const char* b, const char* c) {
  size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
  char* joined = static_cast<char*>(TestHeapAllocate(la + lb + lc + 1));
  if (joined == nullptr) return nullptr;
  memcpy(joined, a, la);
  memcpy(joined + la, b, lb);
  memcpy(joined + la + lb, c, lc + 1);
  return joined;
}

void FreePaths() {
  char** paths[] = {&g_state.storePath, &g_state.lockPath, &g_state.logPath, &g_state.folder,
                    &g_state.tempTemplate};
  for (char** path : paths) {
    TestHeapFree(*path);
    *path = nullptr;
  }
  g_state.pathsReady = false;
}

// Appends `text` to a message, escaping what a terminal would act on, while
// the message stays within `limit` characters. Text cut short ends in "...",
// and an escape is never split.
void AppendEscaped(char* out, size_t limit, size_t* used, const char16_t* text, uint32_t length) {
  constexpr size_t kEllipsis = 3;
  for (uint32_t i = 0; i < length; ++i) {
    char piece[16];
    uint32_t unit = text[i];
    if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
      piece[0] = static_cast<char>(unit), piece[1] = 0;
    } else if (unit == '\\') {
      snprintf(piece, sizeof piece, "\\\\");
    } else if (unit < 0x80) {
      snprintf(piece, sizeof piece, "\\x%02x", unit);
    } else {
      snprintf(piece, sizeof piece, "\\u%04x", unit);
    }
    size_t n = strlen(piece);
    // Room for this piece, and for "..." after it unless it is the last.
    size_t reserve = i + 1 < length ? kEllipsis : 0;
    if (*used + n + reserve > limit) {
      if (*used + kEllipsis <= limit) {
        memcpy(out + *used, "...", kEllipsis);
        *used += kEllipsis;
      }
      return;
    }
    memcpy(out + *used, piece, n);
    *used += n;
  }
}

// The one stderr line of a failed load: at most kLineChars characters
// besides the path, the newline included.
void Report(const char* path, const ParseError* error, const char* what) {
  constexpr size_t kLineChars = 200;
  char message[1024];
  int n;
  if (error == nullptr) {
    n = snprintf(message, sizeof message, "wrenfield registry: %s: %s", path, what);
  } else if (error->line == 0) {
    n = snprintf(message, sizeof message, "wrenfield registry: %s: byte %llu: %s", path,
                 static_cast<unsigned long long>(error->byteOffset), error->what);
  } else {
    n = snprintf(message, sizeof message, "wrenfield registry: %s:%u: %s: \"", path,
                 static_cast<unsigned>(error->line), error->what);
  }
  size_t used = n < 0 ? 0 : static_cast<size_t>(n);
  if (used >= sizeof message - 2) used = sizeof message - 2;
  if (error != nullptr && error->line != 0) {
    // Two characters are kept for the closing quote and the newline.
    size_t limit = strlen(path) + kLineChars - 2;
    if (limit > sizeof message - 2) limit = sizeof message - 2;
    AppendEscaped(message, limit, &used, error->text, error->textLength);
    message[used++] = '"';
  }
  message[used++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, message, used);
  (void)ignored;  // nowhere else to report to
}

LONG Fail(LONG status, const Fingerprint& store, const Fingerprint& log) {
  g_state.failed = true;
  g_state.failStatus = status;
  g_state.failStore = store;
  g_state.failLog = log;
  return status;
}

void AtExit();

// Works out the store's, log's and lock's paths, following a symlinked
// store to its target.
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
        const char* home = getenv("HOME");
        if (home == nullptr || home[0] == 0) return ERROR_PATH_NOT_FOUND;
        built = Join(home, "/.local/state/wrenfield/registry.reg", "");
      }
      if (built == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
      configured = built;
    }
  }
  char resolved[PATH_MAX];
  struct stat info;
  const char* store = configured;
  if (Files().lstat(configured, &info) == 0 && S_ISLNK(info.st_mode)) {
    // A symlinked store is written through to its target.
    if (realpath(configured, resolved) == nullptr) {
      if (!g_state.failed) Report(configured, nullptr, "a symbolic link to a missing file");
      TestHeapFree(built);
      return Fail(ERROR_REGISTRY_CORRUPT, kAbsent, kAbsent);
    }
    store = resolved;
    // A link to something other than a regular file (a device, a folder) is
    // refused here, before a lock file could be made beside its target.
    int fd = Files().open(resolved, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
    if (fd >= 0) {
      struct stat target;
      bool regular = Files().fstat(fd, &target) == 0 && S_ISREG(target.st_mode);
      (void)Files().close(fd);  // read-only descriptor
      if (!regular) {
        if (!g_state.failed) {
          Report(configured, nullptr, "a symbolic link to something other than a regular file");
        }
        TestHeapFree(built);
        return Fail(ERROR_REGISTRY_CORRUPT, kAbsent, kAbsent);
      }
    }
  }
  const char* slash = strrchr(store, '/');
  g_state.storePath = Join(store, "", "");
  g_state.lockPath = Join(store, ".lock", "");
  g_state.logPath = Join(store, ".log", "");
  if (slash == nullptr) {
    g_state.folder = Join(".", "", "");
    g_state.tempTemplate = Join("./.", store, ".XXXXXX");
  } else {
    size_t folderLength = slash == store ? 1 : static_cast<size_t>(slash - store);
    g_state.folder = static_cast<char*>(TestHeapAllocate(folderLength + 1));
    if (g_state.folder != nullptr) {
      memcpy(g_state.folder, store, folderLength);
      g_state.folder[folderLength] = 0;
    }
    char* prefix = Join(g_state.folder != nullptr ? g_state.folder : "", "/.", "");
    g_state.tempTemplate = prefix == nullptr ? nullptr : Join(prefix, slash + 1, ".XXXXXX");
    TestHeapFree(prefix);
  }
  TestHeapFree(built);
  if (g_state.storePath == nullptr || g_state.lockPath == nullptr || g_state.logPath == nullptr ||
      g_state.folder == nullptr || g_state.tempTemplate == nullptr) {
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
        status = StatusFromErrno(errno);
        path[i] = held;
        break;
      }
    } else if (errno != EEXIST) {
      status = StatusFromErrno(errno);
      path[i] = held;
      break;
    }
    path[i] = held;
  }
  TestHeapFree(path);
  return status;
}

Fingerprint StatPath(const char* path) {
  int fd = Files().open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return kAbsent;
  struct stat info;
  Fingerprint print = Files().fstat(fd, &info) == 0 ? FromStat(info) : kAbsent;
  (void)Files().close(fd);  // read-only descriptor
  return print;
}

// "; base <device>:<inode>:<size>:<seconds>:<nanoseconds>" or "; base none":
// the store version a log extends.
void BaseLine(const Fingerprint& store, char* out, size_t capacity) {
  if (!store.exists) {
    snprintf(out, capacity, "; base none");
    return;
  }
  snprintf(out, capacity, "; base %llx:%llx:%llx:%llx:%llx",
           static_cast<unsigned long long>(store.device),
           static_cast<unsigned long long>(store.inode),
           static_cast<unsigned long long>(store.size),
           static_cast<unsigned long long>(store.seconds),
           static_cast<unsigned long long>(store.nanoseconds));
}

struct LogLoad {
  bool matches;
  Fingerprint seen;
  uint64_t consumed;
};

uint32_t LineOf(const UnitBuffer& units, uint32_t index) {
  uint32_t line = 1;
  for (uint32_t i = 0; i < index; ++i) line += units[i] == u'\n' ? 1u : 0u;
  return line;
}

// Applies the log's complete records from byte `from` (0: from the start,
// checking the header and base) to `tree`. A log that does not extend
// `store` is ignored; a torn last record is left for the next writer to cut.
LONG ApplyLog(const Fingerprint& store, uint64_t from, RegTree* tree, LogLoad* result) {
  result->matches = false;
  result->seen = kAbsent;
  result->consumed = 0;
  int fd = Files().open(g_state.logPath, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : StatusFromErrno(errno);
  struct stat info;
  ByteBuffer bytes;
  if (Files().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ReadAll(fd, &bytes) != 0) {
    int error = errno;
    (void)Files().close(fd);  // read-only descriptor
    return StatusFromErrno(error);
  }
  (void)Files().close(fd);  // read-only descriptor
  result->seen = FromStat(info);
  result->seen.size = bytes.Count();
  UnitBuffer units;
  uint32_t body = 0;
  ParseError error;
  ParseStatus decoded = DecodeRegFile(bytes.Data(), bytes.Count() & ~1u, &units, &body, &error);
  if (decoded == ParseStatus::OutOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
  if (decoded != ParseStatus::Ok) return ERROR_SUCCESS;  // a torn or foreign log: not ours
  // The base line, which must be complete.
  char expected[128];
  BaseLine(store, expected, sizeof expected);
  uint32_t length = static_cast<uint32_t>(strlen(expected));
  uint32_t at = body;
  if (at < units.Count() && units[at] == u'\r') ++at;  // the blank line after the header
  if (at < units.Count() && units[at] == u'\n') ++at;
  if (at + length + 2 > units.Count()) return ERROR_SUCCESS;
  for (uint32_t i = 0; i < length; ++i) {
    if (units[at + i] != static_cast<char16_t>(expected[i])) return ERROR_SUCCESS;
  }
  if (units[at + length] != u'\r' || units[at + length + 1] != u'\n') return ERROR_SUCCESS;
  // Records end with a blank line; what follows the last one is torn.
  uint32_t end = units.Count();
  while (end >= 4 && !(units[end - 4] == u'\r' && units[end - 3] == u'\n' &&
                       units[end - 2] == u'\r' && units[end - 1] == u'\n')) {
    --end;
  }
  uint32_t start = at + length + 2;
  if (from > 0) {
    uint64_t fromUnit = (from - 2) / 2;
    if (fromUnit > start) start = static_cast<uint32_t>(fromUnit);
  }
  if (end > start) {
    ParseStatus parsed =
        ParseRegBody(units.Data(), start, end, LineOf(units, start) + 0, ParseMode::Log, tree,
                     &error);
    if (parsed == ParseStatus::OutOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
    if (parsed != ParseStatus::Ok) {
      Report(g_state.logPath, &error, nullptr);
      return ERROR_REGISTRY_CORRUPT;
    }
  }
  result->matches = true;
  result->consumed = 2 + static_cast<uint64_t>(end < start ? start : end) * 2;
  return ERROR_SUCCESS;
}

// Loads the store and its log afresh into a new tree, swapped in on success.
LONG FullLoad(int fd, const Fingerprint& store) {
  RegTree scratch;
  if (!InitTree(&scratch)) return ERROR_NOT_ENOUGH_MEMORY;
  if (store.exists) {
    ByteBuffer bytes;
    if (ReadAll(fd, &bytes) != 0) {
      FreeTree(&scratch);
      return StatusFromErrno(errno);
    }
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
      Report(g_state.storePath, &error, nullptr);
      return ERROR_REGISTRY_CORRUPT;
    }
    AdoptText(&scratch, bytes.Release());  // the pending values lie in it
  }
  LogLoad log;
  LONG status = ApplyLog(store, 0, &scratch, &log);
  if (status != ERROR_SUCCESS) {
    FreeTree(&scratch);
    return status;
  }
  SwapTrees(&scratch, &g_state.tree);
  FreeTree(&scratch);
  g_state.treeLoaded = true;
  g_state.storeSeen = store;
  g_state.logSeen = log.seen;
  g_state.logConsumed = log.consumed;
  g_state.logMatches = log.matches;
  g_state.failed = false;
  return ERROR_SUCCESS;
}

LONG Refresh() {
  Fingerprint store = kAbsent;
  int fd = Files().open(g_state.storePath, O_RDONLY | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0 && errno != ENOENT) {
    int error = errno;
    Fingerprint log = StatPath(g_state.logPath);
    if (g_state.failed && Same(log, g_state.failLog)) return g_state.failStatus;
    char what[160];
    snprintf(what, sizeof what, "cannot be opened: %s", strerror(error));
    Report(g_state.storePath, nullptr, what);
    return Fail(StatusFromErrno(error), kAbsent, log);
  }
  if (fd >= 0) {
    struct stat info;
    if (Files().fstat(fd, &info) != 0) {
      int error = errno;
      (void)Files().close(fd);  // read-only descriptor
      return StatusFromErrno(error);
    }
    store = FromStat(info);
    if (!S_ISREG(info.st_mode)) {
      (void)Files().close(fd);  // read-only descriptor
      if (g_state.failed && Same(store, g_state.failStore)) return g_state.failStatus;
      Report(g_state.storePath, nullptr, "not a regular file");
      return Fail(ERROR_REGISTRY_CORRUPT, store, kAbsent);
    }
  }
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
    status = ApplyLog(store, g_state.logConsumed, &g_state.tree, &more);
    if (status == ERROR_SUCCESS && more.matches) {
      g_state.logSeen = more.seen;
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
  if (fd >= 0) (void)Files().close(fd);  // read-only descriptor
  return status;
}

void AtExit() {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (g_state.appendedSinceFold) {
    StoreLock lock;
    if (StoreSync(/*exclusive=*/true, &lock) == ERROR_SUCCESS) {
      (void)StoreFold();  // the log keeps the changes when this fails
      StoreUnlock(&lock);
    }
  }
  FreeTree(&g_state.tree);
  g_state.treeLoaded = false;
  FreePaths();
  TestHeapFree(g_state.overridePath);
  g_state.overridePath = nullptr;
}

// Removes the temporary files of writers that died mid-fold (named from
// the store's template: "." + the store's name + "." + six characters).
// The exclusive lock is held, so no live writer of this store owns one;
// only regular files are removed, and links are never followed. The folder
// is read with getdents64 into a buffer on the stack (no allocation).
bool RemoveLeftovers() {
  const char* base = strrchr(g_state.tempTemplate, '/');
  base = base == nullptr ? g_state.tempTemplate : base + 1;
  size_t nameLength = strlen(base);  // ".registry.reg.XXXXXX"
  size_t prefixLength = nameLength - 6;
  int dir = open(g_state.folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool removed = false;
  alignas(8) char entries[4096];
  char path[PATH_MAX];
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
      if (strlen(name) != nameLength || memcmp(name, base, prefixLength) != 0) continue;
      int n = snprintf(path, sizeof path, "%s/%s", g_state.folder, name);
      if (n < 0 || static_cast<size_t>(n) >= sizeof path) continue;
      struct stat info;
      if (Files().lstat(path, &info) != 0 || !S_ISREG(info.st_mode)) continue;
      if (Files().unlink(path) == 0) removed = true;
    }
  }
  (void)close(dir);  // read-only descriptor
  return removed;
}

}  // namespace

std::mutex& RegistryMutex() { return g_mutex; }

RegTree* StoreTree() { return &g_state.tree; }

LONG StoreSync(bool exclusive, StoreLock* lock) {
  lock->fd = -1;
  LONG status = EnsurePaths();
  if (status != ERROR_SUCCESS) return status;
  if (exclusive) {
    status = EnsureFolder();
    if (status != ERROR_SUCCESS) return status;
  }
  int fd = exclusive ? Files().open(g_state.lockPath, O_RDWR | O_CREAT, 0666)
                     : Files().open(g_state.lockPath, O_RDONLY, 0);
  if (fd < 0) {
    // A reader that finds no lock file (no writer has been here, or the
    // folder is read-only) reads without one: stores are replaced by rename
    // and torn log records are skipped.
    if (exclusive || (errno != ENOENT && errno != EACCES && errno != EROFS)) {
      return StatusFromErrno(errno);
    }
  } else if (Files().lock(fd, exclusive) != 0) {
    int error = errno;
    (void)Files().close(fd);  // nothing was written through it
    return StatusFromErrno(error);
  }
  lock->fd = fd;
  status = Refresh();
  if (status != ERROR_SUCCESS) StoreUnlock(lock);
  return status;
}

void StoreUnlock(StoreLock* lock) {
  // Closing the only descriptor of the lock file releases the flock.
  if (lock->fd >= 0) (void)Files().close(lock->fd);
  lock->fd = -1;
}

LONG StoreAppend(const ByteBuffer& record) {
  if (!g_state.logMatches || !g_state.logSeen.exists) {
    // A fresh log: header, the store it extends, then the record.
    ByteBuffer text;
    char base[128];
    BaseLine(g_state.storeSeen, base, sizeof base);
    if (!AppendHeader(&text) || !AppendAscii(base, &text) || !AppendAscii("\r\n\r\n", &text) ||
        !text.Append(record.Data(), record.Count())) {
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    int fd = Files().open(g_state.logPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return StatusFromErrno(errno);
    struct stat info;
    bool ok = (!g_state.storeSeen.exists || Files().fchmod(fd, g_state.storeSeen.mode) == 0) &&
              WriteAll(fd, text.Data(), text.Count()) == 0 && Files().fsync(fd) == 0 &&
              Files().fstat(fd, &info) == 0;
    int error = errno;
    (void)Files().close(fd);  // flushed above, or failed already
    if (!ok) {
      (void)Files().unlink(g_state.logPath);  // a log that extends nothing
      return StatusFromErrno(error);
    }
    if (Files().fsyncDirectory(g_state.folder) != 0) {
      error = errno;
      (void)Files().unlink(g_state.logPath);  // the change is given up
      return StatusFromErrno(error);
    }
    g_state.logSeen = FromStat(info);
    g_state.logConsumed = text.Count();
    g_state.logMatches = true;
    g_state.appendedSinceFold = true;
    return ERROR_SUCCESS;
  }
  int fd = Files().open(g_state.logPath, O_WRONLY | O_APPEND, 0);
  if (fd < 0) return StatusFromErrno(errno);
  struct stat info;
  bool ok = Files().fstat(fd, &info) == 0;
  // A record torn by a writer that died is cut off before this one.
  if (ok && static_cast<uint64_t>(info.st_size) != g_state.logConsumed) {
    ok = Files().ftruncate(fd, static_cast<off_t>(g_state.logConsumed)) == 0;
  }
  if (ok && WriteAll(fd, record.Data(), record.Count()) != 0) {
    int error = errno;
    (void)Files().ftruncate(fd, static_cast<off_t>(g_state.logConsumed));  // best effort
    (void)Files().close(fd);  // the record is being given up
    return StatusFromErrno(error);
  }
  ok = ok && Files().fsync(fd) == 0 && Files().fstat(fd, &info) == 0;
  int error = errno;
  if (!ok) (void)Files().ftruncate(fd, static_cast<off_t>(g_state.logConsumed));  // best effort
  (void)Files().close(fd);  // flushed above, or failed already
  if (!ok) return StatusFromErrno(error);
  g_state.logSeen = FromStat(info);
  g_state.logConsumed = static_cast<uint64_t>(info.st_size);
  g_state.appendedSinceFold = true;
  return ERROR_SUCCESS;
}

bool StoreHasLog() { return g_state.logSeen.exists && g_state.logMatches; }

void StoreFoldIfLarge() {
  uint64_t storeSize = g_state.storeSeen.exists ? g_state.storeSeen.size : 0;
  if (g_state.logConsumed > storeSize) (void)StoreFold();  // the log keeps everything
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

LONG StoreFold() {
  if (!StoreHasLog()) {
    g_state.appendedSinceFold = false;
    return ERROR_SUCCESS;  // nothing to fold
  }
  LONG status = EnsureFolder();
  if (status != ERROR_SUCCESS) return status;
  char* temporary = Join(g_state.tempTemplate, "", "");
  if (temporary == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  int fd = Files().makeTemporary(temporary);
  if (fd < 0) {
    status = StatusFromErrno(errno);
    TestHeapFree(temporary);
    return status;
  }
  mode_t mode = g_state.storeSeen.exists ? static_cast<mode_t>(g_state.storeSeen.mode)
                                         : NewFileMode();
  // The mode is set before the data goes out, so the flush covers it too.
  bool ok = Files().fchmod(fd, mode) == 0;
  int error = errno;
  if (ok) {
    FoldTarget target{fd, 0};
    ok = WriteStore(g_state.tree, StoreSink{WriteToFold, &target});
    error = !ok && target.error == 0 ? ENOMEM : target.error;
  }
  struct stat info;
  if (ok && (Files().fsync(fd) != 0 || Files().fstat(fd, &info) != 0)) ok = false, error = errno;
  if (Files().close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && Files().rename(temporary, g_state.storePath) != 0) ok = false, error = errno;
  if (!ok) {
    (void)Files().unlink(temporary);  // the old store stays as it was
    TestHeapFree(temporary);
    return StatusFromErrno(error);
  }
  TestHeapFree(temporary);
  // The new store is in place: a log left behind extends the old one and is
  // ignored from now on, so removing it is tidiness, not correctness.
  g_state.storeSeen = FromStat(info);
  g_state.logSeen = kAbsent;
  g_state.logConsumed = 0;
  g_state.logMatches = false;
  g_state.appendedSinceFold = false;
  status = Files().fsyncDirectory(g_state.folder) == 0 ? ERROR_SUCCESS : StatusFromErrno(errno);
  bool removed = RemoveLeftovers();
  if (Files().unlink(g_state.logPath) == 0) removed = true;
  if (removed) (void)Files().fsyncDirectory(g_state.folder);  // tidiness again
  return status;
}

void StoreReset(const char* path) {
  FreeTree(&g_state.tree);
  g_state.treeLoaded = false;
  FreePaths();
  TestHeapFree(g_state.overridePath);
  g_state.overridePath = nullptr;
  if (path != nullptr) {
    g_state.overridePath = Join(path, "", "");  // null (environment's choice) when memory is out
  }
  g_state.storeSeen = kAbsent;
  g_state.logSeen = kAbsent;
  g_state.logConsumed = 0;
  g_state.logMatches = false;
  g_state.failed = false;
  g_state.appendedSinceFold = false;
}
