// wrenfield-reg: `export KEY FILE [/y]`, the key and everything below it
// as the platform's reg writes a .reg file.
//
// The file is written to a temporary beside its target (the file a link
// points to), flushed, and renamed over it, so a failed export leaves an
// existing file as it was. The tool refuses to write the store, its log or
// its lock under any name, and anything that is not a regular file. Where
// reg asks before it overwrites a file, the tool has no terminal to ask
// on: it refuses unless /y is given.

#include "RegKeyPath.h"
#include "RegOutput.h"
#include "RegStatus.h"
#include "RegStoreFiles.h"
#include "RegVerbs.h"
#include "platform/host/registry/RegistryExport.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the export goes: the target path, and the mode it gets.
struct Destination {
  char target[PATH_MAX];
  mode_t mode;
};

int Refuse(const char* file, const char* why) {
  Say("Unable to export to '%s': %s", file, why);
  return 1;
}

// 0 when `file` may be written; otherwise the refusal has been said.
int CheckDestination(const char* file, bool overwrite, Destination* destination) {
  const char* store = StoreFileNamed(file);
  if (store != nullptr) {
    char why[96];
    snprintf(why, sizeof why, "it is %s, which only the registry writes", store);
    return Refuse(file, why);
  }
  struct stat info;
  if (stat(file, &info) == 0) {
    if (!S_ISREG(info.st_mode)) return Refuse(file, "it is not a regular file");
    if (!overwrite) return Refuse(file, "the file exists; add /y to overwrite it");
    if (realpath(file, destination->target) == nullptr) return Refuse(file, strerror(errno));
    destination->mode = info.st_mode & 07777;
    return 0;
  }
  if (errno != ENOENT) return Refuse(file, strerror(errno));
  if (lstat(file, &info) == 0) return Refuse(file, "it is a symbolic link to a missing file");
  if (strlen(file) >= sizeof destination->target) return Refuse(file, strerror(ENAMETOOLONG));
  snprintf(destination->target, sizeof destination->target, "%s", file);
  mode_t mask = umask(0);
  umask(mask);
  destination->mode = 0666 & ~mask;
  return 0;
}

// The folder part of `path` ("." when it has none).
void FolderOf(const char* path, char* folder, size_t capacity) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) {
    snprintf(folder, capacity, ".");
  } else {
    snprintf(folder, capacity, "%.*s", static_cast<int>(slash == path ? 1 : slash - path), path);
  }
}

int Write(const KeyPath& path, const char* file, const Destination& destination) {
  char temporary[PATH_MAX + 16];
  const char* slash = strrchr(destination.target, '/');
  int n = slash == nullptr ? snprintf(temporary, sizeof temporary, ".%s.XXXXXX", destination.target)
                           : snprintf(temporary, sizeof temporary, "%.*s/.%s.XXXXXX",
                                      static_cast<int>(slash - destination.target),
                                      destination.target, slash + 1);
  if (n < 0 || static_cast<size_t>(n) >= sizeof temporary) {
    return Refuse(file, strerror(ENAMETOOLONG));
  }
  int fd = mkostemp(temporary, O_CLOEXEC);
  if (fd < 0) return Refuse(file, strerror(errno));
  int error = 0;
  LONG status = ERROR_SUCCESS;
  if (fchmod(fd, destination.mode) != 0) {
    error = errno;
    status = ERROR_ACCESS_DENIED;
  } else {
    // The key's path is written as typed (the root's long name first), as
    // reg spells it; the keys below it as stored.
    WCHAR* spelling = WideText(path.display);
    status = spelling == nullptr
                 ? ERROR_NOT_ENOUGH_MEMORY
                 : RegistryExportKey(path.root, path.subKey, temporary, &error, spelling);
    delete[] spelling;
  }
  // The export went into the file made above, not one put in its place.
  struct stat made;
  struct stat written;
  bool ours = fstat(fd, &made) == 0 && lstat(temporary, &written) == 0 &&
              made.st_dev == written.st_dev && made.st_ino == written.st_ino;
  bool flushed = status == ERROR_SUCCESS && ours;
  if (flushed && fsync(fd) != 0) error = errno, flushed = false;
  if (close(fd) != 0 && flushed) error = errno, flushed = false;
  char folder[PATH_MAX];
  FolderOf(temporary, folder, sizeof folder);
  if (flushed) {
    if (rename(temporary, destination.target) == 0) {
      int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        (void)fsync(dir);  // the rename is done; a failed flush of the folder can't undo it
        (void)close(dir);  // read-only descriptor
      }
      return 0;
    }
    error = errno;
  }
  if (ours) (void)unlink(temporary);  // the target is left as it was
  // A registry failure (the key gone, the store locked) is said as such; a
  // failure of the file says the reason the file layer reported.
  if (status != ERROR_SUCCESS && error == 0) return SayStatus(status, "key");
  if (!ours) return Refuse(file, "the temporary file was replaced while it was written");
  return Refuse(file, error != 0 ? strerror(error) : "the file could not be written");
}

}  // namespace

int RunExport(const Command& command) {
  KeyPath path;
  if (!ParseKeyPath(command.key, &path)) return SayStatus(ERROR_NOT_ENOUGH_MEMORY, "key");
  // The key is looked for first, so a missing key touches no file.
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(path.root, path.subKey, /*options=*/0, KEY_READ, &key);
  int result;
  if (status != ERROR_SUCCESS) {
    result = SayStatus(status, "key");
  } else {
    (void)RegCloseKey(key);  // a read handle
    Destination destination;
    result = CheckDestination(command.file, command.overwrite, &destination);
    if (result == 0) result = Write(path, command.file, destination);
  }
  FreeKeyPath(&path);
  return result;
}
