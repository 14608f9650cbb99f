// Host stand-in: the store's file I/O, through operations tests can replace
// or fail (see RegistryTesting.h), and the few composite steps built on them.
#pragma once

#include "platform/host/registry/GrowableArray.h"
#include "platform/host/registry/RegistryTesting.h"

// The operations in use (the defaults, a test's table, and the hook).
const RegistryFileOps& Files();
int FileHook(RegistryFileOperation operation, const char* path);

// Reads the whole of an open regular file. -1 with errno on failure
// (ENOMEM when the buffer can't grow).
int ReadAll(int fd, ByteBuffer* out);
// Writes all `size` bytes, retrying short writes. -1 with errno on failure.
int WriteAll(int fd, const uint8_t* data, size_t size);

// 0666 less the process's umask.
mode_t NewFileMode();
