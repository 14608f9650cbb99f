// Host stand-in: the store's file I/O, through operations tests can replace
// or fail (see FileOps.h), and the few composite steps built on them.
#pragma once

#include "platform/host/registry/FileOps.h"
#include "platform/host/registry/GrowableArray.h"
#include "platform/host/registry/StoreResult.h"

#include <sys/stat.h>

// The operations in use (the defaults, a test's table, and the hook).
const RegistryFileOps& Files();
int FileHook(RegistryFileOperation operation, const char* path);

// Reads the whole of an open regular file. -1 with errno on failure
// (ENOMEM when the buffer can't grow).
int ReadAll(int fd, ByteBuffer* out);
// Reads the rest of an open file onto the end of `out`, growing it as
// needed. -1 with errno on failure (ENOMEM when the buffer can't grow).
int ReadRest(int fd, ByteBuffer* out);
// Writes all `size` bytes, retrying short writes. -1 with errno on failure.
int WriteAll(int fd, const uint8_t* data, size_t size);

// Gives an opened file the owner and group given (a run as root keeps a
// user's files the user's); nothing when it has them already.
int KeepOwner(int fd, const struct stat& opened, uid_t owner, gid_t group);

// What an errno value means, for a line on stderr.
const char* ReasonOf(int error);

// Owns a descriptor of the file layer, closed when the owner goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd; }
  bool Valid() const { return fd >= 0; }
  // Closes what is held (its close unchecked: read-only, or flushed) and
  // takes `descriptor`.
  void Reset(int descriptor = -1);
  // Closes now and says whether the close failed (-1 with errno).
  int Close();
  int Release() {
    int held = fd;
    fd = -1;
    return held;
  }

 private:
  int fd = -1;
};

// Opens one of the store's files (`file`) into `opened`: `flags` plus
// O_NONBLOCK and O_NOCTTY (a FIFO or a device never blocks the open), and
// the opened descriptor must be a regular file (`info` is its fstat).
// Callers add O_NOFOLLOW for every file they create or change. On failure
// a NotRegularFile fault, or the errno's (Missing() when there is none).
StoreResult OpenStoreFile(StoreFile file, const char* path, int flags, mode_t mode,
                          struct stat* info, FileDescriptor* opened);

// 0666 less the process's umask.
mode_t NewFileMode();
