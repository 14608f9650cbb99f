// Host stand-in: the registry's file layer over POSIX.

#include "platform/host/registry/FileLayer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// Carries the store's file I/O through a table of operations that Files picks: the one a test has
// stored, or else the defaults below. The defaults ask FileHook first and, given an errno value,
// fail with it; of them only the close still takes place. The steps that read, write and open
// store files call through Files, so they meet the same replacements and faults, and they report
// failure as -1 with errno. Table and hook are atomics shared by the whole process.
std::atomic<const RegistryFileOps*> g_ops{nullptr};
std::atomic<RegistryFileHook> g_hook{nullptr};
std::atomic<void*> g_hookContext{nullptr};

int SysOpen(const char* path, int flags, mode_t mode) {
  if (int fault = FileHook(RegistryFileOperation::Open, path)) return errno = fault, -1;
  return open(path, flags | O_CLOEXEC, mode);
}
ssize_t SysRead(int fd, void* buffer, size_t size) {
  if (int fault = FileHook(RegistryFileOperation::Read, nullptr)) return errno = fault, -1;
  return read(fd, buffer, size);
}
ssize_t SysWrite(int fd, const void* buffer, size_t size) {
  if (int fault = FileHook(RegistryFileOperation::Write, nullptr)) return errno = fault, -1;
  return write(fd, buffer, size);
}
int SysFsync(int fd) {
  if (int fault = FileHook(RegistryFileOperation::Fsync, nullptr)) return errno = fault, -1;
  return fsync(fd);
}
int SysClose(int fd) {
  if (int fault = FileHook(RegistryFileOperation::Close, nullptr)) {
    (void)close(fd);  // the descriptor is gone either way
    // Set after the real close, which may change errno itself.
    return errno = fault, -1;
  }
  return close(fd);
}
int SysRename(const char* from, const char* to) {
  if (int fault = FileHook(RegistryFileOperation::Rename, to)) return errno = fault, -1;
  return rename(from, to);
}
int SysUnlink(const char* path) {
  if (int fault = FileHook(RegistryFileOperation::Unlink, path)) return errno = fault, -1;
  return unlink(path);
}
int SysFstat(int fd, struct stat* info) {
  if (int fault = FileHook(RegistryFileOperation::Stat, nullptr)) return errno = fault, -1;
  return fstat(fd, info);
}
int SysLstat(const char* path, struct stat* info) {
  if (int fault = FileHook(RegistryFileOperation::Stat, path)) return errno = fault, -1;
  return lstat(path, info);
}
int SysMakeTemporary(char* path) {
  if (int fault = FileHook(RegistryFileOperation::MakeTemporary, path)) {
    return errno = fault, -1;
  }
  return open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}
int SysFsyncDirectory(const char* folder) {
  if (int fault = FileHook(RegistryFileOperation::FsyncDirectory, folder)) {
    return errno = fault, -1;
  }
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = fsync(fd);
  // The close below may overwrite errno, and the caller needs the value fsync left.
  int saved = errno;
  (void)close(fd);  // read-only descriptor: nothing to lose
  errno = saved;
  return result;
}
// LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which WaitForLock polls on. Only an
// interrupted call is repeated here, without asking the hook again.
int SysLock(int fd, bool exclusive) {
  if (int fault = FileHook(RegistryFileOperation::Lock, nullptr)) return errno = fault, -1;
  int result;
  do {
    result = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result;
}
int SysFtruncate(int fd, off_t length) {
  if (int fault = FileHook(RegistryFileOperation::Truncate, nullptr)) return errno = fault, -1;
  return ftruncate(fd, length);
}
int SysMkdir(const char* path, mode_t mode) {
  if (int fault = FileHook(RegistryFileOperation::MakeDirectory, path)) return errno = fault, -1;
  return mkdir(path, mode);
}
int SysFchmod(int fd, mode_t mode) {
  if (int fault = FileHook(RegistryFileOperation::Chmod, nullptr)) return errno = fault, -1;
  return fchmod(fd, mode);
}

ssize_t SysReadDirectory(int fd, void* buffer, size_t size) {
  if (int fault = FileHook(RegistryFileOperation::ReadDirectory, nullptr)) {
    return errno = fault, -1;
  }
  return syscall(SYS_getdents64, fd, buffer, size);
}

int SysUnlock(int fd) {
  if (int fault = FileHook(RegistryFileOperation::Unlock, nullptr)) return errno = fault, -1;
  int result;
  do {
    result = flock(fd, LOCK_UN);
  } while (result != 0 && errno == EINTR);
  return result;
}

const RegistryFileOps kDefaultOps = {
    SysOpen,      SysRead,  SysWrite,  SysFsync,         SysClose,          SysRename,
    SysUnlink,    SysFstat, SysLstat,  SysMakeTemporary, SysFsyncDirectory, SysLock,
    SysFtruncate, SysMkdir, SysFchmod, SysReadDirectory, SysUnlock,
};

std::mutex g_umaskMutex;

}  // namespace

const RegistryFileOps& RegistryDefaultFileOps() {
  return kDefaultOps;
}

void RegistryUseFileOps(const RegistryFileOps* ops) {
  g_ops.store(ops);
}

void RegistryUseFileHook(RegistryFileHook hook, void* context) {
  g_hookContext.store(context);
  g_hook.store(hook);
}

const RegistryFileOps& Files() {
  const RegistryFileOps* ops = g_ops.load();
  return ops != nullptr ? *ops : kDefaultOps;
}

int FileHook(RegistryFileOperation operation, const char* path) {
  RegistryFileHook hook = g_hook.load();
  return hook != nullptr ? hook(operation, path, g_hookContext.load()) : 0;
}

int ReadAll(int fd, ByteBuffer* out) {
  struct stat info;
  if (Files().fstat(fd, &info) != 0) return -1;
  out->Clear();
  uint64_t expected = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  // The extra byte gives the read that reports the end of the file somewhere to go: a 100-byte
  // file needs 101 and is read without growing the buffer. The limit is tested first because
  // adding 1 to UINT32_MAX would wrap to 0.
  if (expected >= UINT32_MAX || !out->Reserve(static_cast<uint32_t>(expected) + 1)) {
    errno = ENOMEM;
    return -1;
  }
  return ReadRest(fd, out);
}

int ReadRest(int fd, ByteBuffer* out) {
  while (true) {
    if (out->Count() == out->Capacity() && !out->ReserveMore(out->Count())) {
      errno = ENOMEM;
      return -1;
    }
    uint32_t room = out->Capacity() - out->Count();
    ssize_t got = Files().read(fd, out->Data() + out->Count(), room);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Only a read of 0 bytes ends the loop, so short reads are continued and a file that grew
    // after its fstat is read to its new end.
    if (got == 0) return 0;
    out->SetCount(out->Count() + static_cast<uint32_t>(got));
  }
}

int WriteAll(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t wrote = Files().write(fd, data + done, size - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // No progress and no errno: without this the loop could turn forever.
    if (wrote == 0) {
      errno = EIO;
      return -1;
    }
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

StoreResult OpenStoreFile(StoreFile file, const char* path, int flags, mode_t mode,
                          struct stat* info, FileDescriptor* opened) {
  // O_NONBLOCK: a FIFO or a device opens at once instead of waiting for a
  // peer, and is refused below; on a regular file it changes nothing.
  FileDescriptor held(Files().open(path, flags | O_NONBLOCK | O_NOCTTY, mode));
  if (!held.Valid()) {
    // A folder, opened to be made or written.
    if (errno == EISDIR) return StoreResult(StoreFault::NotRegularFile, file);
    return StoreResult::FromErrno(file, errno);
  }
  // Nothing was written through it when it is refused (closed unchecked).
  if (Files().fstat(held.Get(), info) != 0) return StoreResult::FromErrno(file, errno);
  if (!S_ISREG(info->st_mode)) return StoreResult(StoreFault::NotRegularFile, file);
  opened->Reset(held.Release());
  return StoreResult();
}

// A file that already has the right owner and group gets no fchown, which an ordinary user may not
// be allowed. The operation table has no entry for fchown, so the hook is asked here, as a Chmod.
int KeepOwner(int fd, const struct stat& opened, uid_t owner, gid_t group) {
  if (opened.st_uid == owner && opened.st_gid == group) return 0;
  if (int fault = FileHook(RegistryFileOperation::Chmod, nullptr)) return errno = fault, -1;
  return fchown(fd, owner, group);
}

const char* ReasonOf(int error) {
  switch (error) {
    case ELOOP:
      return "a symbolic link, which the store never follows here";
    default:
      return strerror(error);
  }
}

void FileDescriptor::Reset(int descriptor) {
  if (fd >= 0) (void)Files().close(fd);  // read-only, or flushed and checked already
  fd = descriptor;
}

int FileDescriptor::Close() {
  int result = Files().close(fd);
  // Forgotten even when the close failed, so the destructor doesn't close the same number again
  // after another thread may have been given it.
  fd = -1;
  return result;
}

mode_t NewFileMode() {
  // The umask is read from /proc when it can be (Linux 4.7 and later), so
  // other threads never see it changed; else it is swapped out and back.
  mode_t mask = 0;
  bool found = false;
  // Opened and read directly, not through Files, so a test's table or hook doesn't see these
  // calls.
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    ssize_t got = read(fd, text, sizeof text - 1);
    (void)close(fd);  // read-only descriptor
    if (got > 0) {
      text[got] = 0;
      const char* at = strstr(text, "\nUmask:");
      if (at != nullptr) {
        // Skips the 7 characters matched; strtoul passes over the blank and reads octal, so "0022"
        // gives 022 and the mode returned is 0644.
        mask = static_cast<mode_t>(strtoul(at + 7, nullptr, 8));
        found = true;
      }
    }
  }
  if (!found) {
    // umask can only be read by setting it. The mutex keeps two callers here from taking each
    // other's 077 for the process's own mask. A file another thread creates in between comes out
    // too private, not too open.
    std::lock_guard<std::mutex> guard(g_umaskMutex);
    mask = umask(077);
    (void)umask(mask);  // restores the mask read
  }
  return static_cast<mode_t>(0666 & ~mask);
}
