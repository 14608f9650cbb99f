// Host stand-in: writing the registry as .reg text (UTF-16LE with a
// byte-order mark, CRLF line ends), laid out as the export tools lay it out.
#pragma once

#include "platform/host/registry/Tree.h"

// Every call appends to `out` and returns false when memory is out (`out`
// may then hold a partial text, which the caller discards).

// The byte-order mark, "Windows Registry Editor Version 5.00" and a blank line.
bool AppendHeader(ByteBuffer* out);
// The whole registry: every root that holds anything, then its subtree.
bool AppendStore(const reg::Tree& tree, ByteBuffer* out);

// Where WriteStore() sends the store's bytes, in order; false stops it.
struct StoreSink {
  bool (*write)(const uint8_t* bytes, uint32_t size, void* context);
  void* context;
};
// AppendStore() in pieces: text is handed over in chunks, and the unchanged
// sections go straight from the text they were loaded from, uncopied.
// False when memory is out or the sink refused.
bool WriteStore(const reg::Tree& tree, const StoreSink& sink);
// One key and its subtree, subkeys in name order, as `reg export` writes them.
bool AppendSubtree(const reg::Key* key, ByteBuffer* out);
// AppendSubtree() as reg export writes a file for people: the key's path
// spelled as `spelling` (the path as typed, root name first), REG_SZ text
// with line breaks between quotes with \r and \n.
// Sections of the store's text that hold such text are parsed first (so
// the key may change as a read changes it); false when memory is out.
bool AppendExport(reg::Key* top, const UnitBuffer& spelling, ByteBuffer* out);
// The full path of a key, root name first, backslash-separated.
bool AppendKeyPath(const reg::Key* key, UnitBuffer* path);

// Change-log records, each ending with a blank line:
//   [path]            the key exists (created)
//   [path] "name"=... the value was set
//   [path] "name"=-   the value was deleted
//   [-path]           the key was deleted
bool AppendCreateRecord(const UnitBuffer& path, ByteBuffer* out);
bool AppendSetRecord(const UnitBuffer& path, const reg::Value& value, ByteBuffer* out);
bool AppendDeleteValueRecord(const UnitBuffer& path, const char16_t* name, uint32_t nameLength,
                             ByteBuffer* out);
bool AppendDeleteKeyRecord(const UnitBuffer& path, ByteBuffer* out);

// Appends ASCII text as UTF-16LE.
bool AppendAscii(const char* text, ByteBuffer* out);
