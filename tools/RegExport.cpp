// wrenfield-reg: `export KEY FILE [/y]`, the key and everything below it
// as the platform's reg writes a .reg file.
//
// The registry writes the file (the file a link points to) whole and
// durably: a failed export leaves an existing file as it was. The tool
// refuses to write the store, its log or its lock under any name, and
// anything that is not a regular file. Where reg asks before it overwrites
// a file, the tool has no terminal to ask on: it refuses unless /y is given.

#include "RegKeyPath.h"
#include "RegOutput.h"
#include "RegStatus.h"
#include "RegStoreFiles.h"
#include "RegVerbs.h"
#include "platform/host/registry/RegistryExport.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// Where the export goes: the target path (a link's target).
struct Destination {
  char target[PATH_MAX];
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
    return 0;
  }
  if (errno != ENOENT) return Refuse(file, strerror(errno));
  if (lstat(file, &info) == 0) return Refuse(file, "it is a symbolic link to a missing file");
  if (strlen(file) >= sizeof destination->target) return Refuse(file, strerror(ENAMETOOLONG));
  snprintf(destination->target, sizeof destination->target, "%s", file);
  return 0;
}

int Write(const KeyPath& path, const char* file, const Destination& destination) {
  // The key's path is written as typed (the root's long name first), as
  // reg spells it; the keys below it as stored.
  WCHAR* spelling = WideText(path.display);
  if (spelling == nullptr) return SayStatus(ERROR_NOT_ENOUGH_MEMORY, "key");
  int error = 0;
  bool unflushed = false;
  LONG status =
      RegistryExportKey(path.root, path.subKey, destination.target, &error, spelling, &unflushed);
  delete[] spelling;
  if (status == ERROR_SUCCESS) return 0;
  // A registry failure (the key gone, the store locked) is said as such; a
  // failure of the file says the reason the file layer reported.
  if (error == 0) return SayStatus(status, "key");
  if (unflushed) {
    Say("The export to '%s' was written but not flushed to disk (%s); a power cut may lose it",
        file, strerror(error));
    return 1;
  }
  return Refuse(file, strerror(error));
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
