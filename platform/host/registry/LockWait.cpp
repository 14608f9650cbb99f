// Host stand-in: the bounded wait for the store's lock.

#include "platform/host/registry/LockWait.h"

#include "platform/host/registry/FileLayer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t NowMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The process holding a flock on the file (device and inode), from
// /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF". Waiters
// ("1: -> FLOCK ...") are skipped. 0 when none is found.
pid_t HolderOf(dev_t device, ino_t inode) {
  int fd = open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[16384];
  size_t used = 0;
  ssize_t got;
  while (used < sizeof text - 1 && (got = read(fd, text + used, sizeof text - 1 - used)) > 0) {
    used += static_cast<size_t>(got);
  }
  (void)close(fd);  // read-only descriptor
  text[used] = 0;
  pid_t found = 0;
  for (char* line = text; line != nullptr && *line != 0 && found == 0;) {
    char* next = strchr(line, '\n');
    if (next != nullptr) *next++ = 0;
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long number = 0;
    const char* colon = strchr(line, ':');
    if (colon != nullptr && strstr(line, "->") == nullptr &&
        sscanf(colon + 1, "%15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor,
               &number) == 7 &&
        strcmp(kind, "FLOCK") == 0 && number == static_cast<unsigned long long>(inode) &&
        major == major(device) && minor == minor(device)) {
      found = static_cast<pid_t>(pid);
    }
    line = next;
  }
  return found;
}

// A writer that has to wait marks the lock file for as long as it waits:
// an open-file-description read lock on one byte, which any number of
// writers can hold at once, which a read-only descriptor can take, and
// which the kernel drops when the writer dies. flock alone lets a shared
// lock in beside others while an exclusive one waits, so readers whose
// walks overlap would keep a writer out for as long as they keep coming;
// a reader that sees the mark lets the writer go first.
constexpr off_t kWaitingByte = 1;

struct flock WaitingByte(short type) {
  struct flock range;
  memset(&range, 0, sizeof range);
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kWaitingByte;
  range.l_len = 1;
  return range;
}

// Where the kernel has no such locks the writer waits unmarked, as flock
// alone would have it.
void MarkWaiting(int fd, bool waiting) {
  struct flock range = WaitingByte(waiting ? F_RDLCK : F_UNLCK);
  (void)fcntl(fd, F_OFD_SETLK, &range);
}

// Whether a shared flock would be had now: only readers hold the lock, if
// anyone does. (Taken and let go at once.)
bool OnlyReadersHold(int fd) {
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) return false;
  (void)flock(fd, LOCK_UN);
  return true;
}

// Waits while a writer waits behind readers alone, for at most `bound` ms:
// a writer stopped while it waits must not keep every reader out. Behind
// an exclusive holder there is nothing to let the writer go ahead of.
void YieldToWaitingWriters(int fd, long bound) {
  int64_t since = NowMilliseconds();
  long pause = 1;
  while (WriterWaits(fd) && OnlyReadersHold(fd) && NowMilliseconds() - since < bound) {
    struct timespec nap = {0, pause * 1000000L};
    (void)nanosleep(&nap, nullptr);
    if (pause < 16) pause *= 2;
  }
}

// Polls for the lock while others hold it (see WaitForLock).
int WaitWhileHeld(int fd, bool exclusive, pid_t* holder);

}  // namespace

bool WriterWaits(int fd) {
  struct flock range = WaitingByte(F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

long LockWaitMilliseconds() {
  const char* text = getenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  if (text != nullptr && text[0] != 0) {
    char* end = nullptr;
    double seconds = strtod(text, &end);
    if (end != text && *end == 0 && seconds >= 0 && seconds < 86400.0 * 365) {
      return static_cast<long>(seconds * 1000);
    }
  }
  return 30 * 1000;
}

int WaitForLock(int fd, bool exclusive, pid_t* holder) {
  *holder = 0;
  if (!exclusive) YieldToWaitingWriters(fd, LockWaitMilliseconds());
  if (Files().lock(fd, exclusive) == 0) return 0;
  if (errno != EWOULDBLOCK) return -1;
  if (!exclusive) return WaitWhileHeld(fd, /*exclusive=*/false, holder);
  MarkWaiting(fd, true);
  int result = WaitWhileHeld(fd, /*exclusive=*/true, holder);
  int error = errno;
  MarkWaiting(fd, false);
  errno = error;
  return result;
}

namespace {

int WaitWhileHeld(int fd, bool exclusive, pid_t* holder) {
  struct stat info;
  bool known = fstat(fd, &info) == 0;
  long bound = LockWaitMilliseconds();
  pid_t watched = known ? HolderOf(info.st_dev, info.st_ino) : 0;
  int64_t since = NowMilliseconds();
  long pause = 1;
  while (true) {
    struct timespec nap = {0, pause * 1000000L};
    (void)nanosleep(&nap, nullptr);  // an early wake just polls sooner
    if (pause < 16) pause *= 2;
    if (Files().lock(fd, exclusive) == 0) return 0;
    if (errno != EWOULDBLOCK) return -1;
    int64_t now = NowMilliseconds();
    pid_t current = known ? HolderOf(info.st_dev, info.st_ino) : 0;
    if (current != watched) {
      watched = current;
      since = now;
    } else if (now - since >= bound) {
      *holder = current;
      errno = kLockHeld;
      return -1;
    }
  }
}

}  // namespace
