// wrenfield-reg: status codes in words.

#include "RegStatus.h"

#include "RegOutput.h"

#include <stdio.h>
#include <string.h>

// Turns registry status codes into messages on stderr and an exit code. StatusText picks the
// sentence, and SayStatus and SayFlushFailed print it and return 1, so a verb can return their
// result directly. `naming` matters only for the not-found and invalid-parameter codes, where
// anything but "value" is read as a key. Null means the code has no sentence, and both callers
// then print its number instead.
const char* StatusText(LONG status, const char* naming) {
  switch (status) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
      return strcmp(naming, "value") == 0 ? "Unable to find the specified registry value"
                                          : "Unable to find the specified registry key";
    case ERROR_INVALID_PARAMETER:
      return strcmp(naming, "value") == 0
                 ? "The value name is too long"
                 : "The key name is too long, holds a line break or is nested too deep";
    case ERROR_REGISTRY_CORRUPT:
      // The store has said on the line above which file and line.
      return "The registry store is corrupt, so nothing was read or changed";
    case ERROR_DISK_FULL:
      return "The disk is full, so nothing was changed";
    case ERROR_ACCESS_DENIED:
      return "Access to the registry store is denied";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Out of memory";
    case ERROR_REGISTRY_IO_FAILED:
      return "The registry store could not be read or written";
    case ERROR_TIMEOUT:
      // The store has said on the line above which lock and which process.
      return "The registry store is locked by another process, so nothing was read or changed";
    case ERROR_KEY_DELETED:
      return "The key was deleted while it was in use";
    case ERROR_PATH_NOT_FOUND:
      return "The registry store has no location (set WRENFIELD_REGISTRY or HOME)";
    default:
      return nullptr;
  }
}

int SayStatus(LONG status, const char* naming) {
  const char* text = StatusText(status, naming);
  if (text != nullptr) {
    Say("%s", text);
  } else {
    // The cast makes the argument match %ld whatever type LONG is on the host.
    Say("The registry call failed with error %ld", static_cast<long>(status));
  }
  return 1;
}

// Used once a change is already visible, as when RunImport's closing of the root fails. The
// full-disk and timeout codes get their own wording because StatusText's sentences for them say
// that nothing was changed, which would contradict this message.
int SayFlushFailed(LONG status) {
  const char* why = status == ERROR_DISK_FULL            ? "the disk is full"
                    : status == ERROR_REGISTRY_IO_FAILED ? "the disk failed to write it"
                    : status == ERROR_TIMEOUT            ? "the store is locked by another process"
                                                         : StatusText(status, "key");
  if (why == nullptr) {
    Say("The change was made but not flushed to disk (error %ld); a power cut may lose it",
        static_cast<long>(status));
  } else {
    Say("The change was made but not flushed to disk (%s); a power cut may lose it", why);
  }
  return 1;
}
