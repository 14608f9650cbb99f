// Host stand-in: the one result of the store's operations: success, or why
// it failed and which of the store's files it concerns. It can't be
// dropped unread ([[nodiscard]]); it becomes the platform's status code only
// where a registry call returns (StatusOf).
#pragma once

#include "platform/Win32.h"

#include <errno.h>
#include <stdint.h>

// Why an operation of the store failed.
enum class StoreFault : uint8_t {
  None,
  OutOfMemory,     // a buffer or copy could not be had
  Corrupt,         // a file that is no store or log this reads (said where found)
  NotRegularFile,  // a folder, a device, a FIFO where a store file goes
  LockHeld,        // another process held the lock past the wait
  NoLocation,      // no store is named and the account has no home folder
  Changed,         // the store was replaced outside the lock during the call
  Refused,         // a store this user may not replace
  System,          // the file layer failed with the errno carried
};

// The file a failure concerns.
enum class StoreFile : uint8_t {
  None,
  Store,
  Log,
  Lock,
  Folder,     // the store's folder, or one made on the way to it
  Temporary,  // a new store being written beside the store
  Target,     // a file a caller named (an export)
};

class [[nodiscard]] StoreResult {
 public:
  constexpr StoreResult() = default;  // success
  constexpr StoreResult(StoreFault why, StoreFile where, int errorNumber = 0)
      : fault(why), file(where), error(errorNumber) {}
  // The file layer's failure with `error` (an errno value).
  static StoreResult FromErrno(StoreFile file, int error);

  bool Ok() const { return fault == StoreFault::None; }
  // A store or log that can't be read as one (the platform's
  // ERROR_REGISTRY_CORRUPT): not one, not a regular file, or a link where
  // none is followed.
  bool Corrupt() const;
  StoreFault Fault() const { return fault; }
  StoreFile File() const { return file; }
  int Error() const { return error; }  // the errno of a System fault, else 0
  // The file layer found no such file (ENOENT).
  bool Missing() const { return fault == StoreFault::System && error == ENOENT; }

 private:
  StoreFault fault = StoreFault::None;
  StoreFile file = StoreFile::None;
  int error = 0;
};

// The platform's status for a result: ERROR_SUCCESS, ERROR_NOT_ENOUGH_MEMORY,
// ERROR_REGISTRY_CORRUPT, ERROR_TIMEOUT, ERROR_PATH_NOT_FOUND,
// ERROR_DISK_FULL, ERROR_ACCESS_DENIED (no permission, a read-only file
// system), ERROR_FILENAME_EXCED_RANGE, else ERROR_REGISTRY_IO_FAILED; a
// failed write to a file a caller named is ERROR_DISK_FULL,
// ERROR_ACCESS_DENIED or ERROR_CANTWRITE.
LONG StatusOf(StoreResult result);

// Says why `path` (the file `file`) could not be `doing` and returns the
// result for `error`. Memory running out is left to the result, as for
// every other allocation a call makes; a store too large to hold is said
// where it is read.
StoreResult Said(StoreFile file, const char* path, const char* doing, int error);
// Says why `path` could not be `doing`, for a failure the file layer gave
// as a result (a file that is no regular one, or an errno), and returns it.
StoreResult Said(const char* path, const char* doing, StoreResult failure);
// Says it, for a step whose failure the caller goes on past.
void Say(const char* path, const char* doing, int error);

// What the tree can index: a store or log this large is not read.
constexpr uint64_t kReadBound = UINT32_MAX / 2;

// A buffer of `size` bytes for `path` could not be had: said when the file
// is large (past 16 MiB: too large for the memory there is), as a small
// allocation that fails is only the result.
StoreResult TooLarge(StoreFile file, const char* path, uint64_t size);
