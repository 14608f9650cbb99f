// Host stand-in: the .reg text writer.

#include "platform/host/registry/RegFormat.h"

#include "platform/Win32.h"
#include "platform/host/registry/RegLayout.h"
#include "platform/host/registry/RegParse.h"

#include <stddef.h>
#include <string.h>

namespace {

class Writer {
 public:
  explicit Writer(ByteBuffer* target) : out(target) {}

  // An export for people (not the store): REG_SZ text with line breaks is
  // written between quotes, its breaks as \r and \n, as reg export does.
  bool quotesBreaks = false;

  bool Unit(char16_t unit) {
    ++column;
    uint32_t used = out->Count();
    if (used + 2 > out->Capacity() && !out->Reserve(used + 2)) return false;
    uint8_t* at = out->Data() + used;
    at[0] = static_cast<uint8_t>(unit & 0xFF);
    at[1] = static_cast<uint8_t>(unit >> 8);
    out->SetCount(used + 2);
    return true;
  }
  // Room for `units` more units; false when memory is out.
  bool Room(uint32_t units) {
    uint64_t wanted = static_cast<uint64_t>(out->Count()) + units * 2ull;
    if (wanted > UINT32_MAX) return false;
    return wanted <= out->Capacity() || out->Reserve(static_cast<uint32_t>(wanted));
  }
  // Writes a unit into room made beforehand.
  void Put(char16_t unit) {
    uint32_t used = out->Count();
    uint8_t* at = out->Data() + used;
    at[0] = static_cast<uint8_t>(unit & 0xFF);
    at[1] = static_cast<uint8_t>(unit >> 8);
    out->SetCount(used + 2);
    ++column;
  }
  // Copies text that ends with a line end.
  bool Copy(const char16_t* units, uint32_t count) {
    if (!Room(count)) return false;
    uint8_t* at = out->Data() + out->Count();
    const uint16_t probe = 1;
    if (*reinterpret_cast<const uint8_t*>(&probe) == 1) {
      memcpy(at, units, count * sizeof(char16_t));  // a little-endian host
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        at[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        at[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
      }
    }
    out->SetCount(out->Count() + count * 2);
    column = 0;
    return true;
  }
  bool Units(const char16_t* units, uint32_t count) {
    if (!Room(count)) return false;  // once, not at each unit (key paths are long)
    for (uint32_t i = 0; i < count; ++i) Put(units[i]);
    return true;
  }
  bool Ascii(const char* text) {
    for (; *text != 0; ++text) {
      if (!Unit(static_cast<char16_t>(*text))) return false;
    }
    return true;
  }
  bool LineEnd() {
    bool ok = Unit(u'\r') && Unit(u'\n');
    column = 0;
    return ok;
  }
  bool Hex8(uint32_t number, bool padded) {
    static const char kDigits[] = "0123456789abcdef";
    char text[9];
    int used = 0;
    for (int shift = 28; shift >= 0; shift -= 4) {
      uint32_t digit = (number >> shift) & 0xF;
      if (!padded && used == 0 && digit == 0 && shift > 0) continue;
      text[used++] = kDigits[digit];
    }
    text[used] = 0;
    return Ascii(text);
  }
  // A name or string between quotes, with `\\` and `\"` escaped, and line
  // breaks as `\r` and `\n` (as Wine's export writes them in value names).
  bool Quoted(const char16_t* text, uint32_t length) {
    if (length > (UINT32_MAX - 2) / 2 || !Room(2 * length + 2)) return false;
    Put(u'"');
    for (uint32_t i = 0; i < length; ++i) {
      char16_t unit = text[i];
      if (unit == u'\\' || unit == u'"') {
        Put(u'\\');
        Put(unit);
      } else if (unit == u'\r') {
        Put(u'\\');
        Put(u'r');
      } else if (unit == u'\n') {
        Put(u'\\');
        Put(u'n');
      } else {
        Put(unit);
      }
    }
    Put(u'"');
    return true;
  }
  // Quoted() of UTF-16LE text held as bytes.
  bool QuotedBytes(const uint8_t* text, uint32_t units) {
    if (units > (UINT32_MAX - 2) / 2 || !Room(2 * units + 2)) return false;
    Put(u'"');
    for (uint32_t i = 0; i < units; ++i) {
      char16_t unit =
          static_cast<char16_t>(text[2 * i] | (static_cast<uint32_t>(text[2 * i + 1]) << 8));
      if (unit == u'\\' || unit == u'"') {
        Put(u'\\');
      } else if (unit == u'\r' || unit == u'\n') {
        Put(u'\\');
        unit = unit == u'\r' ? u'r' : u'n';
      }
      Put(unit);
    }
    Put(u'"');
    return true;
  }
  bool HexList(const uint8_t* data, uint32_t size) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    constexpr uint32_t kBlock = 1024;
    for (uint32_t first = 0; first < size; first += kBlock) {
      uint32_t last = size - first < kBlock ? size : first + kBlock;
      // Room for the block at once: at most two digits, a comma and a wrap
      // ("\\", CR, LF and two spaces) a byte.
      if (!Room((last - first) * 8)) return false;
      uint8_t* at = out->Data() + out->Count();
      uint8_t* start = at;
      auto put = [&at](char16_t unit) {
        at[0] = static_cast<uint8_t>(unit & 0xFF);
        at[1] = static_cast<uint8_t>(unit >> 8);
        at += 2;
      };
      for (uint32_t i = first; i < last; ++i) {
        put(kDigits[data[i] >> 4]);
        put(kDigits[data[i] & 0xF]);
        column += 2;
        if (i + 1 == size) break;
        put(u',');
        ++column;
        if (column > kWrapColumn) {
          put(u'\\');
          put(u'\r');
          put(u'\n');
          put(u' ');
          put(u' ');
          column = 2;
        }
      }
      out->SetCount(out->Count() + static_cast<uint32_t>(at - start));
    }
    return true;
  }

 private:
  ByteBuffer* out;
  uint32_t column = 0;
};

// Text with no NUL before its one terminator, line breaks allowed: the
// quoted form with \r and \n carries it back unchanged.
bool QuotableWithBreaks(const uint8_t* data, uint32_t size) {
  if (size < 2 || size % 2 != 0) return false;
  uint32_t units = size / 2;
  for (uint32_t i = 0; i < units; ++i) {
    if (data[2 * i] == 0 && data[2 * i + 1] == 0) return i + 1 == units;
  }
  return false;
}

bool IsPlainString(const reg::Value& value, bool quotesBreaks) {
  if (value.type != REG_SZ) return false;
  return quotesBreaks ? QuotableWithBreaks(value.data, value.size)
                      : WrittenAsPlainText(value.data, value.size);
}

bool ValueLine(Writer& w, const reg::Value& value) {
  bool ok = value.nameLength == 0 ? w.Unit(u'@') : w.Quoted(value.name, value.nameLength);
  if (!ok || !w.Unit(u'=')) return false;
  if (IsPlainString(value, w.quotesBreaks)) {
    if (!w.QuotedBytes(value.data, value.size / 2 - 1)) return false;
  } else if (value.type == REG_DWORD && value.size == 4) {
    uint32_t number = value.data[0] | (static_cast<uint32_t>(value.data[1]) << 8) |
                      (static_cast<uint32_t>(value.data[2]) << 16) |
                      (static_cast<uint32_t>(value.data[3]) << 24);
    if (!w.Ascii("dword:") || !w.Hex8(number, /*padded=*/true)) return false;
  } else {
    if (value.type == REG_BINARY) {
      if (!w.Ascii("hex:")) return false;
    } else if (!w.Ascii("hex(") || !w.Hex8(value.type, /*padded=*/false) || !w.Ascii("):")) {
      return false;
    }
    if (!w.HexList(value.data, value.size)) return false;
  }
  return w.LineEnd();
}

bool LittleEndian() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

// Text gathered so far goes to the sink once it passes this many bytes.
constexpr uint32_t kChunkBytes = 256 * 1024;

bool Drain(ByteBuffer* out, const StoreSink* sink) {
  if (sink == nullptr || out->Count() == 0) return true;
  bool ok = sink->write(out->Data(), out->Count(), sink->context);
  out->Clear();
  return ok;
}

// The loaded store's text that a save hands to the sink as it lies, for
// sections that follow each other in the text as in the save: each one's
// key line, then its pending values. Null where there is no sink or no
// loaded text (or the host is big-endian: the sink takes UTF-16LE bytes).
struct TextRun {
  const char16_t* text;   // the loaded text's first unit
  const char16_t* start;  // the run not handed over yet: [start, end)
  const char16_t* end;
};

// Hands the run over after what `out` gathered (which comes before it): a
// short one is gathered too, so sections listed out of order (each its own
// run) cost few large writes, not one each.
bool FlushRun(TextRun* run, ByteBuffer* out, const StoreSink* sink) {
  if (run == nullptr || run->start == run->end) return true;
  uint32_t bytes = static_cast<uint32_t>(run->end - run->start) * 2u;  // within one loaded store
  const uint8_t* from = reinterpret_cast<const uint8_t*>(run->start);
  run->start = run->end = nullptr;
  if (bytes < kChunkBytes) {
    return out->Append(from, bytes) && (out->Count() < kChunkBytes || Drain(out, sink));
  }
  return Drain(out, sink) && sink->write(from, bytes, sink->context);
}

// The key's line in the loaded text, right before its pending values, when
// the loader found it is the line this writer writes for `path` (the key's
// own); else null. The text is not read: a fold hands it to the file as it
// lies.
const char16_t* LoadedKeyLine(const TextRun& run, const UnitBuffer& path, const reg::Key* key) {
  const reg::KeyValues::Section& lines = key->values.Lines();
  if (!lines.keyLineAsWritten) return nullptr;
  uint32_t length = path.Count() + 4;  // [, the path, ], CR, LF
  if (lines.text - run.text < static_cast<ptrdiff_t>(length)) return nullptr;
  return lines.text - length;
}

bool KeyBlock(Writer& w, const UnitBuffer& path, const reg::Key* key, ByteBuffer* out,
              const StoreSink* sink, TextRun* run) {
  const reg::KeyValues::Section& lines = key->values.Lines();
  if (run != nullptr && lines.text != nullptr) {
    const char16_t* line = LoadedKeyLine(*run, path, key);
    if (line != nullptr) {
      // What `out` holds comes before the run, which is handed over after it.
      if (line != run->end) {
        if (!FlushRun(run, out, sink)) return false;
        run->start = line;
      }
      run->end = lines.text + lines.length;
      return true;
    }
  }
  if (!FlushRun(run, out, sink)) return false;
  if (!w.Unit(u'[') || !w.Units(path.Data(), path.Count()) || !w.Unit(u']') || !w.LineEnd()) {
    return false;
  }
  // Values still pending are the lines this writer would write, blank line
  // included: they are copied, or handed to the sink as they lie.
  if (lines.text != nullptr) {
    // A large section goes to the sink as it lies; smaller ones are
    // gathered, so the sink sees few large writes.
    if (sink != nullptr && LittleEndian() && lines.length * 2ull >= kChunkBytes) {
      return Drain(out, sink) && sink->write(reinterpret_cast<const uint8_t*>(lines.text),
                                             lines.length * 2u, sink->context);
    }
    if (!w.Copy(lines.text, lines.length)) return false;
    return out->Count() < kChunkBytes || Drain(out, sink);
  }
  for (uint32_t i = 0; i < key->values.Count(); ++i) {
    if (!ValueLine(w, key->values[i])) return false;
  }
  if (!w.LineEnd()) return false;
  return out->Count() < kChunkBytes || Drain(out, sink);
}

struct Frame {
  const reg::Key* key;
  uint32_t nextChild;
  uint32_t pathLength;  // the path's length before this key's name was added
};

}  // namespace

bool AppendAscii(const char* text, ByteBuffer* out) {
  Writer w(out);
  return w.Ascii(text);
}

bool AppendHeader(ByteBuffer* out) {
  static const uint8_t kMark[2] = {0xFF, 0xFE};
  Writer w(out);
  return out->Append(kMark, 2) && w.Ascii("Windows Registry Editor Version 5.00") && w.LineEnd() &&
         w.LineEnd();
}

bool AppendKeyPath(const reg::Key* key, UnitBuffer* path) {
  // Collects the chain of keys from the root, then writes it forwards.
  GrowableArray<const reg::Key*> chain;
  for (const reg::Key* k = key; k != nullptr; k = k->parent) {
    if (!chain.Append(k)) return false;
  }
  for (uint32_t i = chain.Count(); i-- > 0;) {
    const reg::Key* k = chain[i];
    if (i + 1 != chain.Count() && !path->Append(u'\\')) return false;
    if (!path->Append(k->name, k->nameLength)) return false;
  }
  return true;
}

// `spelling`, when given, is the top key's path as it is to be written.
bool SubtreeTo(const reg::Key* top, ByteBuffer* out, const StoreSink* sink, TextRun* run,
               const UnitBuffer* spelling = nullptr) {
  Writer w(out);
  w.quotesBreaks = spelling != nullptr;
  UnitBuffer path;
  bool spelled = spelling == nullptr ? AppendKeyPath(top, &path)
                                     : path.Append(spelling->Data(), spelling->Count());
  if (!spelled) return false;
  GrowableArray<Frame> stack;
  if (!stack.Append(Frame{top, 0, 0})) return false;
  if (!KeyBlock(w, path, top, out, sink, run)) return false;
  while (stack.Count() > 0) {
    Frame& frame = stack[stack.Count() - 1];
    if (frame.nextChild == frame.key->children.Count()) {
      path.Truncate(frame.pathLength);
      stack.Truncate(stack.Count() - 1);
      continue;
    }
    const reg::Key* child = frame.key->children[frame.nextChild++];
    uint32_t before = path.Count();
    if (!path.Append(u'\\') || !path.Append(child->name, child->nameLength)) return false;
    if (!KeyBlock(w, path, child, out, sink, run)) return false;
    if (!stack.Append(Frame{child, 0, before})) return false;
  }
  return true;
}

bool AppendSubtree(const reg::Key* top, ByteBuffer* out) {
  return SubtreeTo(top, out, nullptr, nullptr);
}

namespace {

// True when the pending lines hold a hex(1) value, which the store writes
// for text with a line break and an export writes between quotes.
bool PendingHoldsHexText(const reg::Key* key) {
  static const char16_t kForm[] = u"=hex(1):";
  constexpr uint32_t kLength = 8;
  const char16_t* text = key->values.Lines().text;
  for (uint32_t i = 0; i + kLength <= key->values.Lines().length; ++i) {
    if (text[i] == u'=' && memcmp(text + i, kForm, kLength * sizeof(char16_t)) == 0) return true;
  }
  return false;
}

}  // namespace

bool AppendExport(reg::Key* top, const UnitBuffer& spelling, ByteBuffer* out) {
  // Sections kept as the store's lines are copied as they lie, unless one
  // holds text the export writes otherwise: those are parsed first.
  GrowableArray<reg::Key*> pending;
  if (!pending.Append(top)) return false;
  while (pending.Count() > 0) {
    reg::Key* key = pending[pending.Count() - 1];
    pending.SetCount(pending.Count() - 1);
    if (key->values.Kept() && PendingHoldsHexText(key) && !LoadPendingValues(key)) {
      return false;
    }
    for (uint32_t c = 0; c < key->children.Count(); ++c) {
      if (!pending.Append(key->children[c])) return false;
    }
  }
  return SubtreeTo(top, out, nullptr, nullptr, &spelling);
}

bool StoreTo(const reg::Tree& tree, ByteBuffer* out, const StoreSink* sink) {
  if (!AppendHeader(out)) return false;
  // The loaded text's units start after its byte-order mark.
  TextRun loaded{tree.text == nullptr ? nullptr
                                      : reinterpret_cast<const char16_t*>(
                                            static_cast<const uint8_t*>(tree.text) + 2),
                 nullptr, nullptr};
  TextRun* run = sink != nullptr && loaded.text != nullptr && LittleEndian() ? &loaded : nullptr;
  for (uint32_t i = 0; i < kRootCount; ++i) {
    const reg::Key* root = tree.roots[i];
    // A pending section of just its blank line holds no values.
    bool values = root->values.Kept() ? root->values.Lines().length > 2 : root->values.Count() > 0;
    if (root->children.Count() == 0 && !values) continue;
    if (!SubtreeTo(root, out, sink, run)) return false;
  }
  return FlushRun(run, out, sink) && Drain(out, sink);
}

bool AppendStore(const reg::Tree& tree, ByteBuffer* out) {
  return StoreTo(tree, out, nullptr);
}

bool WriteStore(const reg::Tree& tree, const StoreSink& sink) {
  ByteBuffer out;
  return StoreTo(tree, &out, &sink);
}

bool AppendCreateRecord(const UnitBuffer& path, ByteBuffer* out) {
  Writer w(out);
  return w.Unit(u'[') && w.Units(path.Data(), path.Count()) && w.Unit(u']') && w.LineEnd() &&
         w.LineEnd();
}

bool AppendSetRecord(const UnitBuffer& path, const reg::Value& value, ByteBuffer* out) {
  Writer w(out);
  return w.Unit(u'[') && w.Units(path.Data(), path.Count()) && w.Unit(u']') && w.LineEnd() &&
         ValueLine(w, value) && w.LineEnd();
}

bool AppendDeleteValueRecord(const UnitBuffer& path, const char16_t* name, uint32_t nameLength,
                             ByteBuffer* out) {
  Writer w(out);
  if (!w.Unit(u'[') || !w.Units(path.Data(), path.Count()) || !w.Unit(u']') || !w.LineEnd()) {
    return false;
  }
  bool ok = nameLength == 0 ? w.Unit(u'@') : w.Quoted(name, nameLength);
  return ok && w.Ascii("=-") && w.LineEnd() && w.LineEnd();
}

bool AppendDeleteKeyRecord(const UnitBuffer& path, ByteBuffer* out) {
  Writer w(out);
  return w.Ascii("[-") && w.Units(path.Data(), path.Count()) && w.Unit(u']') && w.LineEnd() &&
         w.LineEnd();
}
