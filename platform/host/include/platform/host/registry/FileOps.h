// Host stand-in: the table of file operations the store's file layer runs
// on, and the hook it calls before each one. Tests replace the table or set
// the hook through the registry's test controls.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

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
  ReadDirectory,
  Unlock,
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
  // getdents64: the next entries of a folder opened with O_DIRECTORY, as
  // struct linux_dirent64 records; 0 at the end.
  ssize_t (*readDirectory)(int fd, void* buffer, size_t size);
  // Lets go of the flock `lock` took (the descriptor stays open).
  int (*unlock)(int fd);
};

// The operations the stand-in uses when nothing else is set.
const RegistryFileOps& RegistryDefaultFileOps();

// A hook called before each file operation with the path it concerns (or
// null when it works on a descriptor). Returning an errno value makes the
// operation fail with it; returning 0 lets it run. A hook may also end the
// process there (a kill point).
typedef int (*RegistryFileHook)(RegistryFileOperation operation, const char* path, void* context);

// Replaces the operations (null: the defaults); the table must outlive its
// use. Sets the hook (null removes it). Only test programs change either.
void RegistryUseFileOps(const RegistryFileOps* ops);
void RegistryUseFileHook(RegistryFileHook hook, void* context);
