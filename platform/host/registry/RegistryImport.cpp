// Host stand-in: a .reg file merged into the registry as one log record.

#include "platform/host/registry/RegistryImport.h"

#include "platform/host/Utf.h"
#include "platform/host/registry/RegFormat.h"
#include "platform/host/registry/RegParse.h"
#include "platform/host/registry/Store.h"

#include <stdio.h>
#include <string.h>

namespace {

// The offending line for a message: control characters escaped, cut short.
void Excerpt(const char16_t* text, uint32_t length, char* out, size_t capacity) {
  size_t used = 0;
  out[0] = 0;
  constexpr uint32_t kMostUnits = 100;
  for (uint32_t i = 0; i < length && i < kMostUnits; ++i) {
    char piece[16];
    long n;
    if (text[i] < 0x20 || text[i] == 0x7F) {
      n = snprintf(piece, sizeof piece, "\\x%02x", static_cast<unsigned>(text[i]));
    } else {
      bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < length;
      n = Utf16ToUtf8(text + i, pair ? 2 : 1, piece, sizeof piece);
      if (pair) ++i;
    }
    if (n < 0 || used + static_cast<size_t>(n) + 4 >= capacity) break;
    memcpy(out + used, piece, static_cast<size_t>(n));
    used += static_cast<size_t>(n);
  }
  if (length > kMostUnits && used + 4 < capacity) memcpy(out + used, "...", 3), used += 3;
  out[used] = 0;
}

LONG Refused(const ParseError& parsed, RegistryImportError* error) {
  error->what = parsed.what;
  error->line = parsed.line;
  error->byteOffset = parsed.byteOffset;
  error->excerpt[0] = 0;
  if (parsed.line != 0 && parsed.text != nullptr) {
    Excerpt(parsed.text, parsed.textLength, error->excerpt, sizeof error->excerpt);
  }
  return ERROR_INVALID_DATA;
}

// Drops the closing blank line of a log record (its last CRLF).
void DropLastLineEnd(ByteBuffer* record) { record->SetCount(record->Count() - 4); }

// One record for every key and value of `changes`: a section per key and
// per value, none of them closed by a blank line except the last, so the
// log's reader (which takes records up to the last blank line) sees the
// whole of it or, torn, nothing.
bool BatchRecord(const RegTree& changes, ByteBuffer* record) {
  GrowableArray<const RegKey*> pending;
  for (uint32_t i = kRootCount; i-- > 0;) {
    if (!pending.Append(changes.roots[i])) return false;
  }
  while (pending.Count() > 0) {
    const RegKey* key = pending[pending.Count() - 1];
    pending.SetCount(pending.Count() - 1);
    // The roots always exist: a root gets sections only for its values.
    UnitBuffer path;
    if (!AppendKeyPath(key, &path)) return false;
    if (key->parent != nullptr && !AppendCreateRecord(path, record)) return false;
    if (key->parent != nullptr) DropLastLineEnd(record);
    for (uint32_t v = 0; v < key->values.Count(); ++v) {
      if (!AppendSetRecord(path, key->values[v], record)) return false;
      DropLastLineEnd(record);
    }
    for (uint32_t c = key->children.Count(); c-- > 0;) {
      if (!pending.Append(key->children[c])) return false;
    }
  }
  return record->Count() == 0 || AppendAscii("\r\n", record);
}

// The record as UTF-16 units, for the log's reader.
bool RecordUnits(const ByteBuffer& record, UnitBuffer* units) {
  if (!units->Reserve(record.Count() / 2)) return false;
  for (uint32_t i = 0; i + 1 < record.Count(); i += 2) {
    (void)units->Append(static_cast<char16_t>(record[i] | (record[i + 1] << 8)));  // reserved
  }
  return true;
}

}  // namespace

LONG RegistryImportFile(const uint8_t* bytes, size_t size, RegistryImportError* error) {
  // Everything is checked, into a tree of its own, before the store is locked.
  UnitBuffer units;
  uint32_t body = 0;
  ParseError parsed;
  ParseStatus status = DecodeRegFile(bytes, size, &units, &body, &parsed);
  if (status == ParseStatus::OutOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
  if (status != ParseStatus::Ok) return Refused(parsed, error);
  RegTree changes;
  if (!InitTree(&changes)) return ERROR_NOT_ENOUGH_MEMORY;
  status = ParseRegBody(units.Data(), body, units.Count(), 2, ParseMode::Store, &changes, &parsed);
  if (status != ParseStatus::Ok) {
    LONG refused = status == ParseStatus::OutOfMemory ? ERROR_NOT_ENOUGH_MEMORY
                                                      : Refused(parsed, error);
    FreeTree(&changes);
    return refused;
  }
  ByteBuffer record;
  UnitBuffer recordUnits;
  bool built = BatchRecord(changes, &record) && RecordUnits(record, &recordUnits);
  FreeTree(&changes);
  if (!built) return ERROR_NOT_ENOUGH_MEMORY;
  if (record.Count() == 0) return ERROR_SUCCESS;  // a file that names nothing

  std::lock_guard<std::mutex> guard(RegistryMutex());
  StoreLock lock;
  LONG result = StoreSync(/*exclusive=*/true, &lock);
  if (result != ERROR_SUCCESS) return result;
  result = StoreAppend(record);
  if (result == ERROR_SUCCESS) {
    // The record is durable; the tree takes it as another process's reader
    // would. It was written by the store's own writer, so only memory can
    // fail here; the tree then lags the files until it is next reloaded.
    ParseStatus applied = ParseRegBody(recordUnits.Data(), 0, recordUnits.Count(), 1,
                                       ParseMode::Log, StoreTree(), &parsed);
    if (applied != ParseStatus::Ok) result = ERROR_NOT_ENOUGH_MEMORY;
    StoreFoldIfLarge();
  }
  StoreUnlock(&lock);
  return result;
}
