// Host stand-in: the store's results, and the platform's status for each.

#include "platform/host/registry/StoreResult.h"

#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/StoreReport.h"

#include <errno.h>

// Turns failures on the store's files into results, and each result into one platform status.
// FromErrno sets memory running out apart and keeps any other errno in a System fault. StatusOf
// asks Corrupt first, then goes by the fault; only System reaches the errno checks at its end.
// Said and TooLarge report a line where there is something to say and return the result, so a
// caller can report and fail in one step.
StoreResult StoreResult::FromErrno(StoreFile file, int error) {
  switch (error) {
    case ENOMEM:
      return StoreResult(StoreFault::OutOfMemory, file);
    default:
      return StoreResult(StoreFault::System, file, error);
  }
}

// ELOOP counts as corruption except on Target, a file a caller named: there StatusOf goes on to
// ERROR_CANTWRITE.
bool StoreResult::Corrupt() const {
  return fault == StoreFault::Corrupt || fault == StoreFault::NotRegularFile ||
         (fault == StoreFault::System && error == ELOOP && file != StoreFile::Target);
}

LONG StatusOf(StoreResult result) {
  if (result.Corrupt()) return ERROR_REGISTRY_CORRUPT;
  switch (result.Fault()) {
    case StoreFault::None:
      return ERROR_SUCCESS;
    case StoreFault::OutOfMemory:
      return ERROR_NOT_ENOUGH_MEMORY;
    case StoreFault::Corrupt:
    case StoreFault::NotRegularFile:
      return ERROR_REGISTRY_CORRUPT;
    case StoreFault::Refused:
      return ERROR_ACCESS_DENIED;
    case StoreFault::LockHeld:
      return ERROR_TIMEOUT;
    case StoreFault::NoLocation:
      return ERROR_PATH_NOT_FOUND;
    case StoreFault::Changed:
      return ERROR_REGISTRY_IO_FAILED;
    case StoreFault::System:
      break;
  }
  int error = result.Error();
  // Tested before Target, so a full disk while writing a caller's file is still ERROR_DISK_FULL.
  if (error == ENOSPC || error == EDQUOT) return ERROR_DISK_FULL;
  if (error == EACCES || error == EPERM || error == EROFS) return ERROR_ACCESS_DENIED;
  // A file a caller named could not be written, whatever else the errno says.
  if (result.File() == StoreFile::Target) return ERROR_CANTWRITE;
  if (error == ENAMETOOLONG) return ERROR_FILENAME_EXCED_RANGE;
  return ERROR_REGISTRY_IO_FAILED;
}

void Say(const char* path, const char* doing, int error) {
  if (error != ENOMEM) ReportLine(path, "%s: %s", doing, ReasonOf(error));
}

// Faults other than these two, OutOfMemory among them, pass through with nothing reported.
StoreResult Said(const char* path, const char* doing, StoreResult failure) {
  if (failure.Fault() == StoreFault::NotRegularFile) {
    ReportLine(path, "%s: not a regular file", doing);
  } else if (failure.Fault() == StoreFault::System) {
    ReportLine(path, "%s: %s", doing, ReasonOf(failure.Error()));
  }
  return failure;
}

StoreResult Said(StoreFile file, const char* path, const char* doing, int error) {
  Say(path, doing, error);
  return StoreResult::FromErrno(file, error);
}

StoreResult TooLarge(StoreFile file, const char* path, uint64_t size) {
  constexpr uint64_t kLarge = 16u << 20;
  // Exactly 16 MiB (16777216 bytes) is reported; one byte less gives only the result.
  if (size >= kLarge) {
    ReportLine(path, "too large to read into memory (%llu bytes)",
               static_cast<unsigned long long>(size));
  }
  return StoreResult(StoreFault::OutOfMemory, file);
}
