// Host stand-in: merging a whole .reg file into the stand-in's registry as
// one change, all or nothing (host only; for the tools beside the program).
#pragma once

#include "platform/Win32.h"

#include <stddef.h>
#include <stdint.h>

// Not among the registry's own codes: a file that is not valid .reg text.
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

// Where an import file was refused.
struct RegistryImportError {
  const char* what;     // a static description
  uint32_t line;        // 1-based; 0 when the fault is in the encoding
  uint64_t byteOffset;  // for encoding faults
  char excerpt[160];    // the offending line, UTF-8, cut short; empty for encoding faults
};

// Checks the whole of `bytes` (a .reg file: UTF-16LE with its byte-order
// mark, "Windows Registry Editor Version 5.00", then keys and values) and
// then merges every key and value it names into the store, creating keys
// as needed and replacing values of the same name. Deletion lines ([-key],
// "name"=-) are refused, like any line the store's reader refuses.
//
// Nothing changes unless everything does: a refused file is
// ERROR_INVALID_DATA with `error` filled in, before the store is touched;
// the change itself is one record of the store's log (Store::ApplyChange),
// written and flushed under the store's exclusive lock with everything the
// tree needs to take it allocated beforehand, so a crash leaves all of it
// or none, and a failure leaves the store and this process's tree as they
// were. Other failures are the store's status codes
// (ERROR_REGISTRY_CORRUPT, ERROR_DISK_FULL, ERROR_ACCESS_DENIED,
// ERROR_NOT_ENOUGH_MEMORY, ERROR_TIMEOUT, ...).
LONG RegistryImportFile(const uint8_t* bytes, size_t size, RegistryImportError* error);
