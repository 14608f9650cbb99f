// wrenfield-reg: `import FILE`, a .reg file (version 5) merged into the
// store. The whole file is checked before anything changes, and the change
// is made as one: a file with a bad line changes nothing, and the message
// names the line. (The platform's reg skips lines it can't read and
// imports the rest.)

#include "RegOutput.h"
#include "RegStatus.h"
#include "RegVerbs.h"
#include "platform/host/registry/RegistryImport.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <new>

namespace {

// The whole of a regular file; false with errno set.
bool ReadWhole(const char* file, uint8_t** bytes, size_t* size) {
  *bytes = nullptr;
  *size = 0;
  int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info;
  bool ok = fstat(fd, &info) == 0;
  if (ok && !S_ISREG(info.st_mode)) ok = false, errno = EINVAL;
  size_t capacity = ok ? static_cast<size_t>(info.st_size) + 1 : 0;
  if (ok) {
    *bytes = new (std::nothrow) uint8_t[capacity];
    if (*bytes == nullptr) ok = false, errno = ENOMEM;
  }
  // Reads until the end, even if the file grew since fstat.
  while (ok) {
    if (*size == capacity) {
      uint8_t* grown = new (std::nothrow) uint8_t[capacity * 2];
      if (grown == nullptr) {
        ok = false, errno = ENOMEM;
        break;
      }
      memcpy(grown, *bytes, *size);
      delete[] * bytes;
      *bytes = grown;
      capacity *= 2;
    }
    ssize_t got = read(fd, *bytes + *size, capacity - *size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    *size += static_cast<size_t>(got);
  }
  int error = errno;
  (void)close(fd);  // read-only descriptor
  errno = error;
  if (!ok) {
    delete[] * bytes;
    *bytes = nullptr;
  }
  return ok;
}

}  // namespace

int RunImport(const Command& command) {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  if (!ReadWhole(command.file, &bytes, &size)) {
    if (errno == ENOENT) {
      Say("The file '%s' was not found.", command.file);
    } else if (errno == EINVAL) {
      Say("Unable to import '%s': it is not a regular file", command.file);
    } else {
      Say("Unable to read '%s': %s", command.file, strerror(errno));
    }
    return 1;
  }
  RegistryImportError error;
  LONG status = RegistryImportFile(bytes, size, &error);
  delete[] bytes;
  if (status == ERROR_INVALID_DATA) {
    if (error.line == 0) {
      Say("%s: byte %llu: %s; nothing was imported", command.file,
          static_cast<unsigned long long>(error.byteOffset), error.what);
    } else {
      Say("%s:%u: %s: \"%s\"; nothing was imported", command.file,
          static_cast<unsigned>(error.line), error.what, error.excerpt);
    }
    return 1;
  }
  // Closing a root is a flush point: the import is done when it succeeds,
  // not left to the exit, whose status the tool's can't carry.
  if (status != ERROR_SUCCESS) return SayStatus(status, "key");
  status = RegCloseKey(HKEY_LOCAL_MACHINE);
  return status == ERROR_SUCCESS ? 0 : SayFlushFailed(status);
}
