// Host stand-in: knobs of the registry for tests (host only; product code
// never includes this header). Every knob is process-wide.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

// Points the registry of this process at the store file `path` (UTF-8), or
// back at the environment's choice (WRENFIELD_REGISTRY, else the default
// under the state folder) when `path` is null. Forgets everything held in
// memory, invalidates every open key handle (without folding the change log)
// and clears a failure reported earlier.
void RegistryTestingUseStore(const char* path);

// Key handles open in this process, predefined roots not counted.
uint32_t RegistryTestingOpenHandles();

// Folds the change log into the store now, as a normal exit does. Returns
// the platform's status code (ERROR_SUCCESS when there was nothing to fold).
int32_t RegistryTestingFold();

// The file layer. All of the store's file I/O goes through these
// operations, which follow POSIX (a result of -1 sets errno).
enum class RegistryFileOperation : uint32_t {
  Open,
  Read,
  Write,
  Fsync,
  Close,
  Rename,
  Unlink,
  Stat,
  MakeTemporary,
  FsyncDirectory,
  Lock,
  Truncate,
  MakeDirectory,
  Chmod,
};

struct RegistryFileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*fstat)(int fd, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  // Creates the file `path` exclusively (O_EXCL, never through a link),
  // mode 0600, close-on-exec; the caller picks the name.
  int (*makeTemporary)(char* path);
  // Flushes the folder that holds `path`'s entry.
  int (*fsyncDirectory)(const char* folder);
  // flock: exclusive or shared; fails at once with EWOULDBLOCK while
  // another holds it (the caller bounds the wait).
  int (*lock)(int fd, bool exclusive);
  int (*ftruncate)(int fd, off_t length);
  int (*mkdir)(const char* path, mode_t mode);
  int (*fchmod)(int fd, mode_t mode);
};

// The operations the stand-in uses when nothing else is set.
const RegistryFileOps& RegistryDefaultFileOps();
// Replaces the operations (a power-loss simulator, say); null restores the
// defaults. The table must outlive its use.
void RegistryTestingSetFileOps(const RegistryFileOps* ops);

// A hook called before each file operation with the path it concerns (or
// null when it works on a descriptor). Returning an errno value makes the
// operation fail with it; returning 0 lets it run. A hook may also end the
// process there (a kill point). Null removes the hook.
typedef int (*RegistryFileHook)(RegistryFileOperation operation, const char* path, void* context);
void RegistryTestingSetFileHook(RegistryFileHook hook, void* context);
