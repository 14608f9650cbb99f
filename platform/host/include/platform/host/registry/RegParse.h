// Host stand-in: reading .reg text into the in-memory registry, strictly:
// anything the store could not have been written as is an error.
#pragma once

#include "platform/host/registry/Tree.h"

#include <stddef.h>

enum class ParseMode {
  Store,         // a snapshot: deletion lines are errors
  StorePending,  // the same, keeping sections laid out as the writer lays
                 // them out as pending values (see ParseRegBody)
  Log,           // change records: `[-key]` and `"name"=-` delete
  Import,        // a file to merge: as Store, held to the active profile's
                 // name lengths and depth (PlatformRules.h)
};

// Where and why a text was refused.
struct ParseError {
  const char* what;      // a static description
  uint32_t line;         // 1-based; 0 when the fault is in the encoding
  uint64_t byteOffset;   // for encoding faults
  const char16_t* text;  // the offending line (points into the parsed units)
  uint32_t textLength;
};

enum class ParseStatus {
  Ok,
  Malformed,  // `error` says where
  OutOfMemory,
};

// Checks the byte-order mark, the encoding and the header line of a whole
// file, and converts it to UTF-16 units (mark left out) in `units`. On
// success `bodyStart` is the unit index just after the header line.
ParseStatus DecodeRegFile(const uint8_t* bytes, size_t size, UnitBuffer* units, uint32_t* bodyStart,
                          ParseError* error);

// DecodeRegFile() without a copy: the units are made in place over the
// bytes after the mark (`*units` points into `bytes`).
ParseStatus DecodeRegFileInPlace(uint8_t* bytes, size_t size, const char16_t** units,
                                 uint32_t* count, uint32_t* bodyStart, ParseError* error);

// A file to import: UTF-16LE with its byte-order mark, or (no mark) 8-bit
// text in Windows-1252, each under the header "Windows Registry Editor
// Version 5.00" or "REGEDIT4", converted to UTF-16 units in `units`. A
// UTF-8 mark, a UTF-16BE mark and a file without a header are refused.
// `*eightBit` says the file was 8-bit: its hex(1), hex(2) and hex(7) data
// are then Windows-1252 bytes too (ParseImportBody converts them).
ParseStatus DecodeImportFile(const uint8_t* bytes, size_t size, UnitBuffer* units,
                             uint32_t* bodyStart, bool* eightBit, ParseError* error);

// What an import's lines do to a key of the tree ParseImportBody builds
// (reg::Key::importMarks): a key line names it or a key below it
// (created); a deletion line deleted it and all below it first (cleared),
// after which a key line may create it again. A key with neither mark is
// only on the way to one that has one. A value deleted by `"name"=-` is
// kept as a value of size kDeletedValue, no data.
constexpr uint8_t kImportCreated = 1;
constexpr uint8_t kImportCleared = 2;
constexpr uint32_t kDeletedValue = UINT32_MAX;

// Parses an import's lines [start, end) in ParseMode::Import into `tree`,
// applying them in order: deletion lines ([-key], "name"=-) are recorded
// as the marks above. `eightBit` as DecodeImportFile said.
ParseStatus ParseImportBody(const char16_t* units, uint32_t start, uint32_t end, bool eightBit,
                            reg::Tree* tree, ParseError* error);

// Parses lines [start, end) of `units` into `tree`, counting lines from
// `firstLine`. On failure the tree may hold part of the text: parse into a
// scratch tree and swap it in only on success. In StorePending mode,
// sections whose lines are laid out as the store writer lays them out (the
// values in any order) are checked but left as pending values pointing
// into `units`, which must then live as long as the tree (AdoptText).
ParseStatus ParseRegBody(const char16_t* units, uint32_t start, uint32_t end, uint32_t firstLine,
                         ParseMode mode, reg::Tree* tree, ParseError* error);

// Parses the lines a key's values were kept as (reg::KeyValues) into its
// values, sorted by name (of a name listed twice the later value is kept).
// False, with the key unchanged, when memory is out.
bool LoadPendingValues(reg::Key* key);
