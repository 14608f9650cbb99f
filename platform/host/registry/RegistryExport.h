// Host stand-in: writing one key of the stand-in's registry and its subkeys
// to a .reg file, as the platform's `reg export` does (host only; for the
// tools beside the program).
#pragma once

#include "platform/Win32.h"

// Writes `root`\`subKey` (a predefined root; an empty or null subkey
// exports the whole root) to `filePath` (UTF-8), replacing that file.
// ERROR_FILE_NOT_FOUND when the key does not exist; otherwise the status
// codes of the registry calls, or of the file's creation.
LONG RegistryExportKey(HKEY root, LPCWSTR subKey, const char* filePath);
