// Host stand-in: writing one key of the stand-in's registry and its subkeys
// to a .reg file, as the platform's `reg export` does (host only; for the
// tools beside the program).
#pragma once

#include "platform/Win32.h"

#include <stddef.h>

// Writes `root`\`subKey` (a predefined root; an empty or null subkey
// exports the whole root) to `filePath` (UTF-8), replacing that file whole
// and durably (a temporary beside it, flushed and renamed over it, then the
// folder flushed); a regular file replaced keeps its mode, a new one gets
// 0666 less the umask. ERROR_FILE_NOT_FOUND when the key does not exist;
// otherwise the status codes of the registry calls, or for the file
// ERROR_DISK_FULL, ERROR_ACCESS_DENIED or ERROR_CANTWRITE, with `*failure`
// (when given) the errno value of the step that failed (0 otherwise). A
// failed file leaves `filePath` as it was and no temporary, except that
// when only the folder's flush failed the file is the new one and
// `*unflushed` (when given) is true: a power cut may bring the old back.
// `spelling`, when given, is the key's path as the file spells it (the
// root's long name, then the path as typed); else the names as stored.
LONG RegistryExportKey(HKEY root, LPCWSTR subKey, const char* filePath, int* failure = nullptr,
                       LPCWSTR spelling = nullptr, bool* unflushed = nullptr);

// The store's file, its log's and its lock's (UTF-8), as the registry of
// this process uses them: a symlinked store followed to its target. Copied
// into buffers of `capacity` bytes each; ERROR_PATH_NOT_FOUND when the
// store has no location, ERROR_FILENAME_EXCED_RANGE when a path does not
// fit, or the store's status for a store that is not a regular file.
LONG RegistryStoreFiles(char* store, char* log, char* lock, size_t capacity);

// A walk of many reads (`reg query /s`) under one shared lock: from
// RegistryHoldShared to its RegistryReleaseShared (they nest), reads take
// no lock and check no file of their own; they see the store as it was
// when the lock was taken, which other processes can't change while it is
// held. A change meanwhile lets the lock go; the next read takes it again.
// The status of taking it (ERROR_TIMEOUT, ERROR_REGISTRY_CORRUPT, ...).
LONG RegistryHoldShared();
void RegistryReleaseShared();
