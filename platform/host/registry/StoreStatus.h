// Host stand-in: the store's failures as the platform's status codes, and
// the one line on stderr that names the file and says why.
#pragma once

#include "platform/Win32.h"

#include <stdint.h>

// The status for a failed write's errno where it names the cause (a full
// disk, no permission or a read-only file system), else `otherwise`.
LONG StatusOfWriteError(int error, LONG otherwise);

// The status for any errno of the file layer (its own values included).
LONG StatusFromErrno(int error);

// Says why `path` could not be `doing` and returns the status for it. Memory
// running out is left to the status (ERROR_NOT_ENOUGH_MEMORY), as for every
// other allocation a call makes; a store too large to hold is said where it
// is read.
LONG Said(const char* path, const char* doing, int error);

// What the tree can index: a store or log this large is not read.
constexpr uint64_t kReadBound = UINT32_MAX / 2;

// A buffer of `size` bytes for `path` could not be had: said when the file
// is large (past 16 MiB: too large for the memory there is), as a small
// allocation that fails is only the status. ERROR_NOT_ENOUGH_MEMORY.
LONG TooLarge(const char* path, uint64_t size);
