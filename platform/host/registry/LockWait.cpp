// Host stand-in: the bounded wait for the store's lock.

#include "platform/host/registry/LockWait.h"

#include "platform/host/registry/FileLayer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

namespace {

// Takes a flock by polling, with a limit on how long one holder may keep it. WaitForLock retries
// with growing pauses and asks HolderOf who has the lock; a new holder restarts the clock, which
// is monotonic so that setting the system time doesn't disturb the wait. LockWaitMilliseconds
// supplies the limit, read once for each contended wait.
int64_t NowMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The process holding a flock on the file (device and inode), from
// /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF". Waiters
// ("1: -> FLOCK ...") are skipped. 0 when none is found, or the table
// can't be read (through the file layer, like every file the store reads).
pid_t HolderOf(dev_t device, ino_t inode) {
  FileDescriptor table(Files().open("/proc/locks", O_RDONLY, 0));
  if (!table.Valid()) return 0;
  char text[16384];
  size_t used = 0;
  ssize_t got;
  while (used < sizeof text - 1 &&
         (got = Files().read(table.Get(), text + used, sizeof text - 1 - used)) > 0) {
    used += static_cast<size_t>(got);
  }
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

// A writer that has to wait says so with a shared open-file-description
// lock on byte 1 of the lock file (the flock itself is unaffected: on Linux
// the two kinds never meet), and readers that see one wait behind it: else
// readers whose holds overlap pass the shared lock among themselves and a
// writer never finds it free. The mark goes with the descriptor, so a
// writer that dies leaves none. Where these locks are not to be had, there
// is no mark and no preference.
struct flock IntentRange(short type) {
  struct flock range;
  memset(&range, 0, sizeof range);
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 1;
  range.l_len = 1;
  return range;
}

// Only the file layer's own flock takes part: one replaced (a test's that
// locks nothing, say) is left to lock as it likes.
bool RealLocks() {
  return Files().lock == RegistryDefaultFileOps().lock;
}

bool WriterWaiting(int fd) {
  if (!RealLocks()) return false;
  struct flock range = IntentRange(F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
}

class WriterIntent {
 public:
  WriterIntent(int fd, bool exclusive) : fd_(exclusive && RealLocks() ? fd : -1) {
    struct flock range = IntentRange(F_RDLCK);
    if (fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &range) != 0) fd_ = -1;
  }
  ~WriterIntent() {
    struct flock range = IntentRange(F_UNLCK);
    if (fd_ >= 0) (void)fcntl(fd_, F_OFD_SETLK, &range);
  }
  WriterIntent(const WriterIntent&) = delete;
  WriterIntent& operator=(const WriterIntent&) = delete;

 private:
  int fd_;
};

}  // namespace

long LockWaitMilliseconds() {
  const char* text = getenv("WRENFIELD_REGISTRY_LOCK_WAIT");
  if (text != nullptr && text[0] != 0) {
    char* end = nullptr;
    double seconds = strtod(text, &end);
    // The whole text must be a number: "0.5" gives 500, while "5s", "-1" and "nan" fall through to
    // the default.
    if (end != text && *end == 0 && seconds >= 0 && seconds < 86400.0 * 365) {
      return static_cast<long>(seconds * 1000);
    }
  }
  return 30 * 1000;
}

StoreResult WaitForLock(int fd, bool exclusive, pid_t* holder) {
  *holder = 0;
  int64_t start = NowMilliseconds();
  long bound = LockWaitMilliseconds();
  // A reader that finds a writer waiting waits behind it, without trying.
  bool deferred = !exclusive && WriterWaiting(fd);
  if (!deferred) {
    if (Files().lock(fd, exclusive) == 0) return StoreResult();
    if (errno != EWOULDBLOCK) return StoreResult(StoreFault::System, StoreFile::Lock, errno);
  }
  WriterIntent intent(fd, exclusive);
  long pause = 1;
  while (true) {
    struct timespec nap = {0, pause * 1000000L};
    (void)nanosleep(&nap, nullptr);  // an early wake just polls sooner
    if (pause < 16) pause *= 2;
    if (exclusive || !WriterWaiting(fd)) {
      if (Files().lock(fd, exclusive) == 0) return StoreResult();
      if (errno != EWOULDBLOCK) return StoreResult(StoreFault::System, StoreFile::Lock, errno);
    }
    if (NowMilliseconds() - start >= bound) {
      // A reader that waited out the bound behind a writer's mark tries
      // once: a writer stopped while it waits holds no lock, and must not
      // keep every reader out for as long as it stays stopped.
      if (!exclusive && Files().lock(fd, exclusive) == 0) return StoreResult();
      struct stat info;
      if (Files().fstat(fd, &info) == 0) *holder = HolderOf(info.st_dev, info.st_ino);
      return StoreResult(StoreFault::LockHeld, StoreFile::Lock);
    }
  }
}
