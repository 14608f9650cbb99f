// Host stand-in: the store's failures as the platform's status codes.

#include "platform/host/registry/StoreStatus.h"

#include "platform/host/registry/FileLayer.h"
#include "platform/host/registry/StoreReport.h"

#include <errno.h>

// Maps errnos straight to platform statuses, with no result object between. StatusFromErrno takes
// the memory, file type, name length and lock cases itself and leaves the rest to
// StatusOfWriteError, whose fallback the caller chooses. Said and TooLarge add the reported line.
LONG StatusOfWriteError(int error, LONG otherwise) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    default:
      return otherwise;
  }
}

LONG StatusFromErrno(int error) {
  switch (error) {
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case kNotRegularFile:
    case ELOOP:
      return ERROR_REGISTRY_CORRUPT;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case kLockHeld:
      return ERROR_TIMEOUT;
    default:
      // EROFS becomes ERROR_ACCESS_DENIED here, while EIO, which neither switch lists, ends as
      // ERROR_REGISTRY_IO_FAILED.
      return StatusOfWriteError(error, ERROR_REGISTRY_IO_FAILED);
  }
}

LONG Said(const char* path, const char* doing, int error) {
  // The status below is returned whether or not a line is reported.
  if (error != ENOMEM) ReportLine(path, "%s: %s", doing, ReasonOf(error));
  return StatusFromErrno(error);
}

LONG TooLarge(const char* path, uint64_t size) {
  constexpr uint64_t kLarge = 16u << 20;
  if (size >= kLarge) {
    ReportLine(path, "too large to read into memory (%llu bytes)",
               static_cast<unsigned long long>(size));
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}
