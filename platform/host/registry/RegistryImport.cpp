// Host stand-in: a .reg file merged into the registry as one change: one
// log record, and a tree change prepared so it cannot fail.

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
void DropLastLineEnd(ByteBuffer* record) {
  record->SetCount(record->Count() - 4);
}

bool Deleted(const reg::Value& value) {
  return value.size == kDeletedValue;
}

// One record for everything `changes` does, in the order a replay must do
// it (a key's deletion, then its creation, then its values, then below
// it): a section per change, none of them closed by a blank line except
// the last, so the log's reader (which takes records up to the last blank
// line) sees the whole of it or, torn, nothing.
bool BatchRecord(const reg::Tree& changes, ByteBuffer* record) {
  GrowableArray<const reg::Key*> pending;
  for (uint32_t i = kRootCount; i-- > 0;) {
    if (!pending.Append(changes.roots[i])) return false;
  }
  while (pending.Count() > 0) {
    const reg::Key* key = pending[pending.Count() - 1];
    pending.SetCount(pending.Count() - 1);
    // The roots always exist: a root gets sections only for its values.
    UnitBuffer path;
    if (!AppendKeyPath(key, &path)) return false;
    if ((key->importMarks & kImportCleared) != 0) {
      if (!AppendDeleteKeyRecord(path, record)) return false;
      DropLastLineEnd(record);
    }
    if ((key->importMarks & kImportCreated) != 0) {
      if (!AppendCreateRecord(path, record)) return false;
      DropLastLineEnd(record);
    }
    for (uint32_t v = 0; v < key->values.Count(); ++v) {
      const reg::Value& value = key->values[v];
      bool ok = Deleted(value) ? AppendDeleteValueRecord(path, value.name, value.nameLength, record)
                               : AppendSetRecord(path, value, record);
      if (!ok) return false;
      DropLastLineEnd(record);
    }
    for (uint32_t c = key->children.Count(); c-- > 0;) {
      if (!pending.Append(key->children[c])) return false;
    }
  }
  return record->Count() == 0 || AppendAscii("\r\n", record);
}

// A subtree of the import moved into the store whole at commit: as a key
// the store lacks, or in place of the store's key of that name (which the
// file deleted first).
struct Graft {
  reg::Key* into;     // the store's key that takes it
  reg::Key* subtree;  // the import's key (a child of `from`)
  reg::Key* from;
  bool replaces;
};

// A value copied for a store key that exists, its room reserved; or, for
// a deleted value, its name to remove.
struct Placed {
  reg::Key* into;
  reg::Value value;
  bool removes;
};

// Everything the import changes, allocated before the record is written,
// so that applying it to the tree can't fail.
struct Prepared {
  GrowableArray<Graft> grafts;
  GrowableArray<Placed> values;
  GrowableArray<reg::Key*> removed;  // store keys the file deleted
  ~Prepared() {
    for (uint32_t i = 0; i < values.Count(); ++i) {
      if (!values[i].removes) FreeValue(&values[i].value);
    }
  }
};

// Prepares `ours`'s values for `key` (a store key): the key's values
// parsed, room reserved for the new names, each value copied.
bool PrepareValues(reg::Key* key, reg::Key* ours, Prepared* prepared) {
  if (ours->values.Count() == 0) return true;
  if (!LoadPendingValues(key)) return false;
  uint32_t fresh = 0;
  uint32_t index;
  for (uint32_t v = 0; v < ours->values.Count(); ++v) {
    const reg::Value& value = ours->values[v];
    if (!Deleted(value) && !FindValue(key, value.name, value.nameLength, &index)) ++fresh;
  }
  if (!key->values.ReserveMore(fresh) || !prepared->values.ReserveMore(ours->values.Count())) {
    return false;
  }
  for (uint32_t v = 0; v < ours->values.Count(); ++v) {
    reg::Value& value = ours->values[v];
    Placed placed;
    placed.into = key;
    placed.removes = Deleted(value);
    if (placed.removes) {
      placed.value = value;  // only its name is used, while `ours` lives
    } else if (!PrepareValue(key, value.name, value.nameLength, value.type, value.data, value.size,
                             &placed.value)) {
      return false;
    }
    prepared->values.InsertReserved(prepared->values.Count(), placed);  // reserved above
  }
  return true;
}

// A subtree about to be grafted: the values it deleted go (there is
// nothing in the store for them to delete), the marks are cleared, and
// keys only on the way to a deletion go too (nothing to delete there
// either). Never allocates but for the walk's own list.
bool Clean(reg::Key* top) {
  GrowableArray<reg::Key*> pending;
  if (!pending.Append(top)) return false;
  while (pending.Count() > 0) {
    reg::Key* key = pending[pending.Count() - 1];
    pending.SetCount(pending.Count() - 1);
    key->importMarks = 0;
    uint32_t kept = 0;
    for (uint32_t v = 0; v < key->values.Count(); ++v) {
      if (Deleted(key->values[v])) {
        FreeValue(&key->values[v]);
      } else {
        key->values[kept++] = key->values[v];
      }
    }
    key->values.Truncate(kept);
    kept = 0;
    for (uint32_t c = 0; c < key->children.Count(); ++c) {
      reg::Key* child = key->children[c];
      if ((child->importMarks & kImportCreated) == 0) {
        child->parent = nullptr;
        FreeKey(child);
      } else {
        key->children[kept++] = child;
      }
    }
    key->children.Truncate(kept);
    for (uint32_t c = 0; c < key->children.Count(); ++c) {
      if (!pending.Append(key->children[c])) return false;
    }
  }
  return true;
}

// Walks the import's tree beside the store's: keys the store has take the
// import's values (and lose the ones it deleted), keys it lacks that the
// file creates are grafted whole, keys the file deleted go, with what the
// file put there again grafted in their place.
bool Prepare(reg::Tree* changes, reg::Tree* store, Prepared* prepared) {
  struct Pair {
    reg::Key* key;
    reg::Key* ours;
  };
  GrowableArray<Pair> pending;
  for (uint32_t i = 0; i < kRootCount; ++i) {
    if (!pending.Append(Pair{store->roots[i], changes->roots[i]})) return false;
  }
  while (pending.Count() > 0) {
    Pair pair = pending[pending.Count() - 1];
    pending.SetCount(pending.Count() - 1);
    if (!PrepareValues(pair.key, pair.ours, prepared)) return false;
    uint32_t missing = 0;
    uint32_t index;
    for (uint32_t c = 0; c < pair.ours->children.Count(); ++c) {
      reg::Key* child = pair.ours->children[c];
      bool created = (child->importMarks & kImportCreated) != 0;
      bool cleared = (child->importMarks & kImportCleared) != 0;
      bool stored = FindChild(pair.key, child->name, child->nameLength, &index);
      if (stored && cleared) {
        if (created) {
          if (!Clean(child) || !prepared->grafts.Append(Graft{pair.key, child, pair.ours, true})) {
            return false;
          }
        } else if (!prepared->removed.Append(pair.key->children[index])) {
          return false;
        }
      } else if (stored) {
        if (!pending.Append(Pair{pair.key->children[index], child})) return false;
      } else if (created) {
        if (!Clean(child) || !prepared->grafts.Append(Graft{pair.key, child, pair.ours, false})) {
          return false;
        }
        ++missing;
      }
      // Else a deletion of what the store lacks: nothing to do.
    }
    if (!pair.key->children.ReserveMore(missing)) return false;
  }
  return true;
}

// Applies what Prepare() made ready; never allocates.
void Commit(Prepared* prepared) {
  uint32_t index;
  for (uint32_t i = 0; i < prepared->removed.Count(); ++i) {
    reg::Key* gone = prepared->removed[i];
    (void)FindChild(gone->parent, gone->name, gone->nameLength, &index);  // it is there
    gone->parent->children.Remove(index);
    gone->parent = nullptr;
    FreeKey(gone);
  }
  for (uint32_t i = 0; i < prepared->values.Count(); ++i) {
    const Placed& placed = prepared->values[i];
    if (placed.removes) {
      (void)RemoveValue(placed.into, placed.value.name, placed.value.nameLength);  // absent is fine
    } else {
      CommitValue(placed.into, placed.value);
    }
  }
  prepared->values.Clear();  // the tree owns them now
  for (uint32_t i = 0; i < prepared->grafts.Count(); ++i) {
    const Graft& graft = prepared->grafts[i];
    bool found = FindChild(graft.into, graft.subtree->name, graft.subtree->nameLength, &index);
    if (graft.replaces && found) {
      reg::Key* old = graft.into->children[index];
      graft.into->children[index] = graft.subtree;
      old->parent = nullptr;
      FreeKey(old);
    } else {
      graft.into->children.InsertReserved(index, graft.subtree);  // reserved by Prepare
    }
    graft.subtree->parent = graft.into;
  }
  // The grafted keys leave the import's tree (a parent's grafts are listed
  // together), so freeing it leaves them alone.
  for (uint32_t i = 0; i < prepared->grafts.Count(); ++i) {
    reg::Key* from = prepared->grafts[i].from;
    if (i > 0 && prepared->grafts[i - 1].from == from) continue;
    uint32_t kept = 0;
    for (uint32_t c = 0; c < from->children.Count(); ++c) {
      if (from->children[c]->parent == from) from->children[kept++] = from->children[c];
    }
    from->children.Truncate(kept);
  }
}

}  // namespace

LONG RegistryImportFile(const uint8_t* bytes, size_t size, RegistryImportError* error) {
  // Everything is checked, into a tree of its own, before the store is locked.
  UnitBuffer units;
  uint32_t body = 0;
  bool eightBit = false;
  ParseError parsed;
  ParseStatus status = DecodeImportFile(bytes, size, &units, &body, &eightBit, &parsed);
  if (status == ParseStatus::OutOfMemory) return ERROR_NOT_ENOUGH_MEMORY;
  if (status != ParseStatus::Ok) return Refused(parsed, error);
  reg::Tree changes;
  if (!InitTree(&changes)) return ERROR_NOT_ENOUGH_MEMORY;
  status = ParseImportBody(units.Data(), body, units.Count(), eightBit, &changes, &parsed);
  if (status != ParseStatus::Ok) {
    LONG refused =
        status == ParseStatus::OutOfMemory ? ERROR_NOT_ENOUGH_MEMORY : Refused(parsed, error);
    FreeTree(&changes);
    return refused;
  }
  ByteBuffer record;
  if (!BatchRecord(changes, &record)) {
    FreeTree(&changes);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (record.Count() == 0) {  // a file that names nothing
    FreeTree(&changes);
    return ERROR_SUCCESS;
  }

  // One change for the whole file, under the lock: everything is found and
  // allocated first, then the record is written and the tree takes it.
  LONG result;
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    StoreLock lock;
    result = TheStore().Sync(/*exclusive=*/true, &lock);
    if (result == ERROR_SUCCESS) {
      Prepared prepared;
      result = Prepare(&changes, TheStore().Tree(), &prepared)
                   ? TheStore().ApplyChange(record, [&]() { Commit(&prepared); })
                   : ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  FreeTree(&changes);
  return result;
}
