// Host stand-in: the .reg text reader.

#include "platform/host/registry/RegParse.h"

#include "platform/Win32.h"
#include "platform/host/registry/Names.h"
#include "platform/host/registry/PlatformRules.h"
#include "platform/host/registry/RegLayout.h"

#include <string.h>

namespace {

const char16_t kHeader[] = u"Windows Registry Editor Version 5.00";
const char16_t kHeader4[] = u"REGEDIT4";

// Windows-1252: bytes 0x80-0x9F as their characters (the five the code
// page leaves out map to the C1 controls of the same value, as Windows
// converts them); every other byte is the code point of its value.
char16_t Windows1252(uint8_t byte) {
  static const char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : static_cast<char16_t>(byte);
}

struct Line {
  const char16_t* text;
  uint32_t length;
};

bool Equals(const char16_t* text, uint32_t length, const char16_t* literal) {
  uint32_t i = 0;
  for (; i < length; ++i) {
    if (literal[i] == 0 || literal[i] != text[i]) return false;
  }
  return literal[i] == 0;
}

bool StartsWith(const Line& line, uint32_t at, const char* literal) {
  for (uint32_t i = 0; literal[i] != 0; ++i) {
    if (at + i >= line.length || line.text[at + i] != static_cast<char16_t>(literal[i])) {
      return false;
    }
  }
  return true;
}

int HexDigit(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

bool LittleEndian() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

bool LowerHex(char16_t unit) {
  return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f');
}

// Two lower-case hex digits at `text`: the writer's form of a byte. One
// comparison per digit (the offsets wrap below zero).
bool WrittenByte(const char16_t* text) {
  uint32_t high = text[0];
  uint32_t low = text[1];
  return ((high - u'0' < 10) | (high - u'a' < 6)) & ((low - u'0' < 10) | (low - u'a' < 6));
}

// The lanes of `word` (four units) that are zero: each such lane's top bit
// set, no other bit (exact, unlike the borrow test, so each hit is a unit).
uint64_t ZeroLanes(uint64_t word) {
  constexpr uint64_t kLow = 0x7FFF7FFF7FFF7FFFull;
  return ~(((word & kLow) + kLow) | word | kLow);
}

// One pass over path[from, length): where each backslash is (in
// `separators`, at most `capacity`), and whether a NUL or a CR is in it.
// False when there are more backslashes than `capacity`.
bool ScanPath(const char16_t* path, uint32_t from, uint32_t length, uint32_t* separators,
              uint32_t capacity, uint32_t* count, bool* forbidden) {
  constexpr uint64_t kLanes = 0x0001000100010001ull;
  uint32_t found = 0;
  uint64_t bad = 0;
  uint32_t i = from;
  if (LittleEndian()) {
    for (; i + 4 <= length; i += 4) {
      uint64_t word;
      memcpy(&word, path + i, sizeof word);
      bad |= ZeroLanes(word) | ZeroLanes(word ^ (kLanes * u'\r'));
      for (uint64_t hits = ZeroLanes(word ^ (kLanes * u'\\')); hits != 0; hits &= hits - 1) {
        if (found == capacity) return false;
        separators[found++] = i + static_cast<uint32_t>(__builtin_ctzll(hits)) / 16;
      }
    }
  }
  for (; i < length; ++i) {
    char16_t unit = path[i];
    if (unit == 0 || unit == u'\r') bad = 1;
    if (unit != u'\\') continue;
    if (found == capacity) return false;
    separators[found++] = i;
  }
  *count = found;
  *forbidden = bad != 0;
  return true;
}

// True when the quoted text opening at `at` closes at `*close` with no
// backslash, NUL, CR or LF before it (a CR inside a line is no line end, but
// the writer never writes one between quotes: `\r` in a name, hex(1) for
// data; an LF ends the line, which may be all the text after `at`).
bool PlainQuoted(const Line& line, uint32_t at, uint32_t* close) {
  const char16_t* text = line.text;
  uint32_t length = line.length;
  uint32_t i = at + 1;
  // Four units at a time while none of them is a quote, a backslash or a
  // control unit (NUL and CR are; the others are judged one by one below).
  constexpr uint64_t kLanes = 0x0001000100010001ull;
  constexpr uint64_t kHigh = 0x8000800080008000ull;
  for (; i + 4 <= length; i += 4) {
    uint64_t word;
    memcpy(&word, text + i, sizeof word);
    uint64_t quote = word ^ (kLanes * u'"');
    uint64_t backslash = word ^ (kLanes * u'\\');
    uint64_t found = ((word - kLanes * 0x20) | (quote - kLanes) | (backslash - kLanes)) & ~word;
    if ((found & kHigh) != 0) break;
  }
  for (; i < length; ++i) {
    char16_t unit = text[i];
    if (unit == u'"') {
      *close = i;
      return true;
    }
    if (unit == u'\\' || unit == 0 || unit == u'\r' || unit == u'\n') return false;
  }
  return false;
}

class Parser {
 public:
  Parser(const char16_t* source, uint32_t begin, uint32_t finish, uint32_t firstLine,
         ParseMode parseMode, reg::Tree* target, ParseError* failure)
      : units(source),
        position(begin),
        end(finish),
        lineNumber(firstLine - 1),
        mode(parseMode),
        tree(target),
        error(failure) {
    // A file to import is held to what the API would take; the store's own
    // text to the widest limits, so a store written under either profile
    // loads under both.
    if (mode == ParseMode::Import) {
      maxKeyName = PlatformMaxKeyNameLength();
      maxValueName = PlatformMaxValueNameLength();
      maxDepth = PlatformMaxKeyDepth();
    }
  }

  ParseStatus Run() {
    Line line;
    while (NextLine(&line)) {
      if (mode == ParseMode::Import) {
        // A file people wrote may indent its lines, as reg takes them.
        while (line.length > 0 && (line.text[0] == u' ' || line.text[0] == u'\t')) {
          ++line.text, --line.length;
        }
        // ... and end them in blanks, which no line of data ends in.
        while (line.length > 0 &&
               (line.text[line.length - 1] == u' ' || line.text[line.length - 1] == u'\t')) {
          --line.length;
        }
      }
      if (line.length == 0 || line.text[0] == u';') continue;  // blank lines and comments
      ParseStatus status;
      if (line.text[0] == u'[') {
        status = KeyLine(line);
        bool keeping = mode == ParseMode::StorePending;
        if (status == ParseStatus::Ok && currentKey != nullptr && keeping) {
          status = Section();
        }
      } else if (line.text[0] == u'"' || line.text[0] == u'@') {
        status = ValueLine(line);
      } else {
        status = Fail("a line that is neither a key, a value nor a comment", line);
      }
      if (status != ParseStatus::Ok) return status;
    }
    return SortValues();
  }

  // Parses the value lines of a pending section into `key`'s values.
  ParseStatus Values(reg::Key* key) {
    currentKey = key;
    Line line;
    while (NextLine(&line)) {
      if (line.length == 0) continue;
      ParseStatus status = ValueLine(line);
      if (status != ParseStatus::Ok) return status;
    }
    return SortValues();
  }

 private:
  // After a key line of a store: a key's first section is checked line by
  // line without building its values; when each line is laid out as the
  // store writer writes it, the key keeps the lines as pending values, else
  // (or for a later section of the same key) they are parsed as usual. The
  // names' order is not checked: the platform's exports list values in
  // stored order, and pending values are sorted when they are parsed (the
  // later of a name listed twice kept, as for values parsed at once).
  ParseStatus Section() {
    reg::Key* key = currentKey;
    bool first = !key->sectioned;
    key->sectioned = true;
    if (!first) {
      if (key->pendingText != nullptr && !LoadPendingValues(key)) return ParseStatus::OutOfMemory;
      return ParseStatus::Ok;
    }
    uint32_t start = position;
    uint32_t startLine = lineNumber;
    checking = true;
    canonical = true;
    bool closed = false;  // the blank line that ends a section was seen
    Line line;
    while (true) {
      if (!closed && position < end && units[position] == u'"' && WrittenPlainLine()) continue;
      // The next section's key line is left for Run, unread: key lines are
      // most of a real export's text.
      if (position < end && units[position] == u'[') break;
      if (!NextLine(&line)) break;
      if (closed) canonical = false;
      if (line.length == 0) {
        closed = true;
        continue;
      }
      ParseStatus status;
      if (line.text[0] == u';') {
        canonical = false;
        continue;
      }
      if (line.text[0] == u'"' || line.text[0] == u'@') {
        status = ValueLine(line);
      } else {
        status = Fail("a line that is neither a key, a value nor a comment", line);
      }
      if (status != ParseStatus::Ok) {
        checking = false;
        return status;
      }
    }
    checking = false;
    if (canonical && closed) {
      key->pendingText = units + start;
      key->pendingLength = position - start;
      key->lineAsWritten = currentKeyExact;
      return ParseStatus::Ok;
    }
    position = start;  // parsed again, building the values
    lineNumber = startLine;
    return ParseStatus::Ok;
  }

  // While checking: true when the text at `position` is one line of a
  // value as the writer writes the commonest ones, "name"="text" or
  // "name"=dword:8 digits, then CRLF; the line is then consumed. Found
  // without looking for the line's end first, so the line is read once.
  // False (nothing consumed) for anything else, which ValueLine() reads and
  // judges.
  bool WrittenPlainLine() {
    const char16_t* text = units + position;
    Line rest{text, end - position};
    uint32_t close = 0;
    if (!PlainQuoted(rest, 0, &close) || close == 1 || close - 1 > kMaxValueNameLength) {
      return false;
    }
    uint32_t at = close + 1;
    if (rest.length - at < 3 || text[at] != u'=') return false;  // room for the data and CRLF
    ++at;
    uint32_t lineEnd = 0;
    if (text[at] == u'"') {
      uint32_t dataClose = 0;
      if (!PlainQuoted(rest, at, &dataClose)) return false;
      lineEnd = dataClose + 1;
    } else if (rest.length - at >= 16 && StartsWith(rest, at, "dword:") &&
               WrittenByte(text + at + 6) && WrittenByte(text + at + 8) &&
               WrittenByte(text + at + 10) && WrittenByte(text + at + 12)) {
      lineEnd = at + 14;
    } else {
      return false;
    }
    if (rest.length - lineEnd < 2 || text[lineEnd] != u'\r' || text[lineEnd + 1] != u'\n') {
      return false;
    }
    position += lineEnd + 2;
    ++lineNumber;
    return true;
  }

  bool NextLine(Line* line) {
    if (position >= end) return false;
    uint32_t start = position;
    // The first LF: memchr (the C library's vector search) finds its low
    // byte, 0x0A, which starts a unit that is an LF when it sits at a unit
    // boundary with a zero high byte. Units in memory are little-endian
    // here; elsewhere the loop below looks at each one.
    const char16_t* text = units;
    uint32_t at = start;
    uint32_t stopAt = end;
    bool found = false;
    if (LittleEndian()) {
      const unsigned char* base = reinterpret_cast<const unsigned char*>(text);
      size_t from = static_cast<size_t>(at) * 2;
      size_t limit = static_cast<size_t>(stopAt) * 2;
      while (from < limit) {
        const void* hit = memchr(base + from, '\n', limit - from);
        if (hit == nullptr) {
          at = stopAt;
          break;
        }
        size_t offset = static_cast<size_t>(static_cast<const unsigned char*>(hit) - base);
        if (offset % 2 == 0 && offset + 1 < limit && base[offset + 1] == 0) {
          at = static_cast<uint32_t>(offset / 2);
          found = true;
          break;
        }
        from = offset + 1;
      }
    }
    while (!found && at < stopAt && text[at] != u'\n') ++at;
    position = at;
    uint32_t stop = position;
    bool lineFeed = position < end;
    if (lineFeed) ++position;  // the LF
    if (stop > start && units[stop - 1] == u'\r') {
      --stop;
    } else {
      canonical = false;  // the store writer ends every line with CRLF
    }
    if (!lineFeed) canonical = false;
    ++lineNumber;
    line->text = units + start;
    line->length = stop - start;
    return true;
  }

  ParseStatus Fail(const char* what, const Line& line) {
    error->what = what;
    error->line = lineNumber;
    error->byteOffset = 0;
    error->text = line.text;
    error->textLength = line.length;
    return ParseStatus::Malformed;
  }

  ParseStatus KeyLine(const Line& line) {
    bool deletion = line.length > 1 && line.text[1] == u'-';
    if (line.text[line.length - 1] != u']' || line.length < 2) {
      return Fail("a key line that does not end with ]", line);
    }
    bool importing = mode == ParseMode::Import;
    if (deletion && mode != ParseMode::Log && !importing) {
      return Fail("a key deletion in a store", line);
    }
    uint32_t start = deletion ? 2 : 1;
    const char16_t* path = line.text + start;
    uint32_t length = line.length - 1 - start;
    // Keys come in path order, so most of a path is the previous key's:
    // the walk goes on from the deepest key the two share.
    reg::Key* key = nullptr;
    uint32_t at = 0;     // where the components not walked yet begin
    uint32_t depth = 0;  // components walked below the root
    if (!deletion) SharedPrefix(path, length, &key, &at, &depth);
    if (key == nullptr) {
      uint32_t rootEnd = 0;
      while (rootEnd < length && path[rootEnd] != u'\\') ++rootEnd;
      // The short names (HKCU) only in a file to import, as reg takes them.
      static const char16_t* const kShortNames[kRootCount] = {u"HKCR", u"HKCU", u"HKLM", u"HKU"};
      for (uint32_t i = 0; i < kRootCount; ++i) {
        if (CompareNames(path, rootEnd, kRootNames[i], NameLength(kRootNames[i])) == 0 ||
            (mode == ParseMode::Import &&
             CompareNames(path, rootEnd, kShortNames[i], NameLength(kShortNames[i])) == 0)) {
          key = tree->roots[i];
        }
      }
      if (key == nullptr) return Fail("an unknown root key", line);
      at = rootEnd;
      walkedKeys[0] = key;
      walkedEnds[0] = rootEnd;
      walkedExact[0] = SameSpelling(key, path, rootEnd);
    }
    bool exact = walkedExact[depth];
    // The depth is counted before anything is made, so a path of any length
    // is refused in time linear in the line. The same pass finds where each
    // component begins and whether a NUL or CR is there; those are looked
    // for per component only when there is one, so the first fault is still
    // the one said.
    uint32_t separators[kMaxKeyDepth + 1];  // the backslashes from `at` on
    uint32_t count = 0;
    bool forbidden = false;
    if (depth > maxDepth ||
        !ScanPath(path, at, length, separators, maxDepth - depth, &count, &forbidden)) {
      return Fail(maxDepth == kMaxKeyDepth ? "a key path deeper than 512 levels"
                                           : "a key path deeper than this platform allows",
                  line);
    }
    // Until this walk is done the previous path is not known as walked.
    walkedPath = nullptr;
    reg::Key* parent = nullptr;
    for (uint32_t component = 0; component < count; ++component) {
      // `at` is a backslash (the shared part and the root end at one).
      uint32_t componentStart = separators[component] + 1;
      uint32_t componentEnd = component + 1 < count ? separators[component + 1] : length;
      uint32_t componentLength = componentEnd - componentStart;
      if (componentLength == 0) return Fail("an empty key name in the path", line);
      if (componentLength > maxKeyName) return Fail("a key name that is too long", line);
      for (uint32_t i = componentStart; forbidden && i < componentEnd; ++i) {
        if (path[i] == 0) return Fail("a NUL character in a key name", line);
        if (path[i] == u'\r') return Fail("a line break in a key name", line);
      }
      parent = key;
      if (deletion && !importing) {
        uint32_t index;
        key = FindChild(key, path + componentStart, componentLength, &index) ? key->children[index]
                                                                             : nullptr;
        if (key == nullptr) break;  // nothing to delete
      } else {
        // A snapshot parsed as an import may be grafted into another
        // tree, so only the store's own loads carve keys from its blocks.
        bool grafted = mode == ParseMode::Store || mode == ParseMode::Import;
        reg::KeyBlocks* blocks = grafted ? nullptr : &tree->blocks;
        // A log's keys are few, and deletion lines (a log's, an import's)
        // search the subkeys as they go: only the texts without deletions
        // take siblings in any order.
        key = mode == ParseMode::Log || mode == ParseMode::Import
                  ? ChildForLoading(key, path + componentStart, componentLength, blocks)
                  : ChildForLoadingAnyOrder(key, path + componentStart, componentLength, blocks,
                                            &childIndex);
        if (key == nullptr) return ParseStatus::OutOfMemory;
        exact = exact && SameSpelling(key, path + componentStart, componentLength);
        if (importing && !deletion) {
          // A key deleted earlier in the file is made anew, spelled as
          // this line spells it (the names are equal but for case).
          if (key->importMarks == kImportCleared) {
            memcpy(key->name, path + componentStart, componentLength * sizeof(char16_t));
          }
          key->importMarks |= kImportCreated;
        }
        ++depth;
        walkedKeys[depth] = key;
        walkedEnds[depth] = componentEnd;
        walkedExact[depth] = exact;
      }
    }
    if (deletion && importing) {
      if (parent == nullptr) return Fail("a deletion of a root key", line);
      // Keys waiting to have their values sorted may be among those freed.
      ParseStatus sorted = SortValues();
      if (sorted != ParseStatus::Ok) return sorted;
      ClearForImport(key);
      currentKey = nullptr;
      keyDeleted = true;
      return ParseStatus::Ok;
    }
    if (deletion) {
      if (parent == nullptr) return Fail("a deletion of a root key", line);
      if (key != nullptr) {
        uint32_t index;
        (void)FindChild(parent, key->name, key->nameLength, &index);  // it is there
        parent->children.Remove(index);
        FreeKey(key);
      }
      currentKey = nullptr;
      return ParseStatus::Ok;
    }
    walkedPath = path;
    walkedLength = length;
    walkedDepth = depth;
    currentKey = key;
    // The line as the store writer writes it: "[", the path spelled as the
    // keys are, "]", CRLF (NextLine has just passed its LF).
    currentKeyExact =
        exact && position >= 2 && units[position - 2] == u'\r' && units[position - 1] == u'\n';
    return ParseStatus::Ok;
  }

  // An import's [-key]: what earlier lines made below it and in it goes,
  // and the key is marked to be deleted from the store, not created (a
  // later key line may create it again).
  static void ClearForImport(reg::Key* key) {
    for (uint32_t i = 0; i < key->children.Count(); ++i) {
      key->children[i]->parent = nullptr;
      FreeKey(key->children[i]);
    }
    key->children.Clear();
    for (uint32_t i = 0; i < key->values.Count(); ++i) FreeValue(&key->values[i]);
    key->values.Clear();
    key->importMarks = kImportCleared;
  }

  // True when `key` is spelled as the `length` units at `text` are.
  static bool SameSpelling(const reg::Key* key, const char16_t* text, uint32_t length) {
    return key->nameLength == length && memcmp(key->name, text, length * sizeof(char16_t)) == 0;
  }

  // The deepest key of the last path walked whose path is a prefix of
  // `path` ending at a backslash or at its end: `*key`, where its path ends
  // and its depth below the root. `*key` stays null when there is none.
  void SharedPrefix(const char16_t* path, uint32_t length, reg::Key** key, uint32_t* pathEnd,
                    uint32_t* depth) {
    if (walkedPath == nullptr) return;
    uint32_t shorter = length < walkedLength ? length : walkedLength;
    uint32_t same = 0;
    bool differs = false;
    // Eight units at a time while equal (most of a path is shared), then
    // four; the first differing unit is found inside the word.
    for (; same + 8 <= shorter; same += 8) {
      uint64_t a[2];
      uint64_t b[2];
      memcpy(a, path + same, sizeof a);
      memcpy(b, walkedPath + same, sizeof b);
      if (((a[0] ^ b[0]) | (a[1] ^ b[1])) != 0) break;
    }
    for (; same + 4 <= shorter; same += 4) {
      uint64_t a;
      uint64_t b;
      memcpy(&a, path + same, sizeof a);
      memcpy(&b, walkedPath + same, sizeof b);
      if (a == b) continue;
      if (LittleEndian()) {
        same += static_cast<uint32_t>(__builtin_ctzll(a ^ b)) / 16;  // the first unit differing
        differs = true;
      }
      break;
    }
    while (!differs && same < shorter && path[same] == walkedPath[same]) ++same;
    for (uint32_t d = walkedDepth + 1; d-- > 0;) {
      uint32_t at = walkedEnds[d];
      if (at <= same && (at == length || path[at] == u'\\')) {
        *key = walkedKeys[d];
        *pathEnd = at;
        *depth = d;
        return;
      }
    }
  }

  // Reads a quoted text starting at `at` (the opening quote) into `out`;
  // `at` ends after the closing quote.
  ParseStatus Quoted(const Line& line, uint32_t* at, UnitBuffer* out, bool allowNul) {
    uint32_t i = *at + 1;
    quotedBreakOrNul = false;
    quotedRawCr = false;
    while (true) {
      // A run of plain units goes over at once.
      uint32_t run = i;
      while (run < line.length && line.text[run] != u'"' && line.text[run] != u'\\' &&
             (allowNul || line.text[run] != 0)) {
        ++run;
      }
      if (run > i && !out->Append(line.text + i, run - i)) return ParseStatus::OutOfMemory;
      if (checking) {
        for (uint32_t k = i; k < run; ++k) {
          quotedBreakOrNul |= line.text[k] == 0 || line.text[k] == u'\r';
          quotedRawCr |= line.text[k] == u'\r';
        }
      }
      i = run;
      if (i >= line.length) return Fail("a quoted text without its closing quote", line);
      char16_t unit = line.text[i++];
      if (unit == u'"') break;
      if (unit == 0) return Fail("a NUL character in a name", line);
      // A backslash.
      if (i >= line.length) return Fail("a quoted text without its closing quote", line);
      char16_t escaped = line.text[i++];
      if (escaped == u'\\' || escaped == u'"') {
        unit = escaped;
      } else if (escaped == u'r') {
        unit = u'\r';  // as Wine's export writes a line break
        quotedBreakOrNul = true;
      } else if (escaped == u'n') {
        unit = u'\n';
        quotedBreakOrNul = true;
      } else {
        return Fail("an unknown escape in a quoted text", line);
      }
      if (!out->Append(unit)) return ParseStatus::OutOfMemory;
    }
    *at = i;
    return ParseStatus::Ok;
  }

  // While checking: true when the hex list starting at `at` is exactly as
  // the writer wraps it (two lower-case digits a byte, a comma between,
  // a backslash right after a comma that ends past the wrap column, two
  // spaces opening the next line, CRLF line ends), its lines consumed.
  // Else false with nothing consumed, for HexBytes to read and judge.
  bool WrittenHexList(const Line& first, uint32_t at) {
    uint32_t startPosition = position;
    uint32_t startLine = lineNumber;
    bool startCanonical = canonical;
    const char16_t* text = first.text;
    uint32_t length = first.length;
    uint32_t i = at;
    bool written = i == length;  // an empty list
    while (!written) {
      // A line of the list: groups of two digits and a comma, then either
      // the list's last byte, or (the comma of the last group the first one
      // past the wrap column) a backslash.
      uint32_t rest = length - i;
      uint32_t groups = rest / 3;
      uint32_t column = i + 3 * groups;  // after the last group's comma
      bool last = rest % 3 == 2;
      bool wraps = rest % 3 == 1 && text[length - 1] == u'\\' && groups > 0 &&
                   column > kWrapColumn && (groups == 1 || column - 3 <= kWrapColumn);
      if (last ? groups > 0 && column > kWrapColumn : !wraps) break;
      // Digits and letters come in no order to predict: no branches.
      uint32_t bad = 0;
      for (uint32_t stop = i + 3 * groups; i < stop; i += 3) {
        uint32_t high = text[i];
        uint32_t low = text[i + 1];
        bad |= static_cast<uint32_t>((high - u'0' >= 10) & (high - u'a' >= 6)) |
               static_cast<uint32_t>((low - u'0' >= 10) & (low - u'a' >= 6)) |
               static_cast<uint32_t>(text[i + 2] != u',');
      }
      if (last) {
        written = bad == 0 && WrittenByte(text + i);
        break;
      }
      Line next;
      if (bad != 0 || !NextLine(&next) || !canonical || next.length < 4 || next.text[0] != u' ' ||
          next.text[1] != u' ') {
        break;
      }
      text = next.text;
      length = next.length;
      i = 2;
    }
    if (!written) {
      position = startPosition;
      lineNumber = startLine;
      canonical = startCanonical;
    }
    return written;
  }

  ParseStatus HexBytes(Line line, uint32_t at, ByteBuffer* out) {
    while (true) {
      uint32_t beforeSpace = at;
      while (at < line.length && (line.text[at] == u' ' || line.text[at] == u'\t')) ++at;
      // The writer puts no space before a byte, nor at the end of a list
      // (not even after the prefix of an empty one).
      if (at != beforeSpace) canonical = false;
      if (at >= line.length) return ParseStatus::Ok;  // the list (maybe after a comma) ends
      if (line.text[at] == u'\\') {
        // The list goes on in the next line. The writer wraps right after a
        // comma that ended past its column, with nothing after the
        // backslash, and indents the next line by two spaces.
        bool asWritten = at > kWrapColumn && line.text[at - 1] == u',' && at + 1 == line.length;
        if (!asWritten) canonical = false;
        for (uint32_t i = at + 1; i < line.length; ++i) {
          if (line.text[i] != u' ' && line.text[i] != u'\t') {
            return Fail("text after the continuation backslash", line);
          }
        }
        if (!NextLine(&line)) return Fail("a hex list that goes on past the end", line);
        at = 0;
        if (line.length > 2 && line.text[0] == u' ' && line.text[1] == u' ') {
          at = 2;  // the writer's indent; the column goes on from there
        } else {
          canonical = false;
        }
        continue;
      }
      int high = HexDigit(line.text[at]);
      if (high < 0) return Fail("a malformed hex byte", line);
      if (checking && !LowerHex(line.text[at])) canonical = false;
      ++at;
      uint32_t byte = static_cast<uint32_t>(high);
      if (at < line.length && HexDigit(line.text[at]) >= 0) {
        if (checking && !LowerHex(line.text[at])) canonical = false;
        byte = byte * 16 + static_cast<uint32_t>(HexDigit(line.text[at]));
        ++at;
      } else {
        canonical = false;  // the writer writes two digits
      }
      if (at < line.length && HexDigit(line.text[at]) >= 0) {
        return Fail("a hex byte above ff", line);
      }
      if (out->Count() == out->Capacity() && !out->ReserveMore(line.length / 3 + 1)) {
        return ParseStatus::OutOfMemory;
      }
      out->Data()[out->Count()] = static_cast<uint8_t>(byte);  // room made above
      out->SetCount(out->Count() + 1);
      uint32_t afterByte = at;
      while (at < line.length && (line.text[at] == u' ' || line.text[at] == u'\t')) ++at;
      if (at != afterByte) canonical = false;
      if (at >= line.length) return ParseStatus::Ok;
      if (line.text[at] == u',') {
        ++at;
        // The writer wraps once a comma ends past its column (and only
        // then), and never ends a list with a comma or puts spaces after one.
        if (at >= line.length || line.text[at] == u' ' || line.text[at] == u'\t' ||
            (at > kWrapColumn) != (line.text[at] == u'\\')) {
          canonical = false;
        }
      } else if (line.text[at] != u'\\') {
        return Fail("a malformed hex list", line);
      }
    }
  }

  ParseStatus ValueLine(const Line& line) {
    if (currentKey == nullptr) {
      bool deleted = mode == ParseMode::Log || (mode == ParseMode::Import && keyDeleted);
      return Fail(deleted ? "a value under a deleted key" : "a value before any key", line);
    }
    UnitBuffer& name = nameScratch;
    name.Clear();
    uint32_t at = 0;
    uint32_t close = 0;
    if (line.text[0] == u'@') {
      at = 1;
    } else if (checking && PlainQuoted(line, at, &close) && close - at - 1 <= kMaxValueNameLength) {
      // A name without escapes is checked where it lies.
      if (close == at + 1) canonical = false;  // the writer writes @
      at = close + 1;
    } else {
      ParseStatus status = Quoted(line, &at, &name, /*allowNul=*/false);
      if (status != ParseStatus::Ok) return status;
      if (name.Count() > maxValueName) return Fail("a value name that is too long", line);
      // The writer writes @ for the empty name, and a line break in a name
      // as an escape, never raw.
      if (name.Count() == 0 || quotedRawCr) canonical = false;
    }
    UnitBuffer& valueName = nameScratch;
    if (at >= line.length || line.text[at] != u'=') return Fail("a value without =", line);
    ++at;
    if (at < line.length && line.text[at] == u'-' && at + 1 == line.length &&
        mode == ParseMode::Import) {
      // Kept as a marked value, so a later line of the same name replaces
      // it and the store's value is removed only at the end.
      bool marked = false;
      if (!AddLoadedValue(currentKey, valueName.Data(), valueName.Count(), REG_NONE, nullptr, 0,
                          &marked) ||
          (marked && !unsortedKeys.Append(currentKey))) {
        return ParseStatus::OutOfMemory;
      }
      reg::Value& added = currentKey->values[currentKey->values.Count() - 1];
      added.size = kDeletedValue;
      return ParseStatus::Ok;
    }
    if (at < line.length && line.text[at] == u'-' && at + 1 == line.length) {
      if (mode != ParseMode::Log) return Fail("a value deletion in a store", line);
      if (currentKey->pendingText != nullptr && !LoadPendingValues(currentKey)) {
        return ParseStatus::OutOfMemory;
      }
      (void)RemoveValue(currentKey, valueName.Data(), valueName.Count());  // absent is fine
      return ParseStatus::Ok;
    }
    uint32_t type;
    ByteBuffer& data = dataScratch;
    data.Clear();
    if (checking && at < line.length && line.text[at] == u'"' && PlainQuoted(line, at, &close) &&
        close + 1 == line.length) {
      return ParseStatus::Ok;  // plain text, as the writer writes it
    }
    char16_t form = at < line.length ? line.text[at] : u'\0';  // which form the data has
    if (form == u'"') {
      UnitBuffer& text = textScratch;
      text.Clear();
      ParseStatus status = Quoted(line, &at, &text, /*allowNul=*/true);
      if (status != ParseStatus::Ok) return status;
      if (at != line.length) return Fail("text after a quoted value", line);
      // Text with a line break or a NUL is written as hex(1) bytes.
      if (quotedBreakOrNul) canonical = false;
      if (checking) return ParseStatus::Ok;
      if (!text.Append(u'\0') || !data.Reserve(text.Count() * 2)) return ParseStatus::OutOfMemory;
      uint8_t* to = data.Data();
      for (uint32_t i = 0; i < text.Count(); ++i) {
        to[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        to[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
      }
      data.SetCount(text.Count() * 2);
      type = REG_SZ;
    } else if (form == u'd' && StartsWith(line, at, "dword:")) {
      at += 6;
      uint32_t digits = line.length - at;
      if (digits == 0 || digits > 8) return Fail("a dword that is not 1 to 8 hex digits", line);
      if (checking && digits == 8 && WrittenByte(line.text + at) &&
          WrittenByte(line.text + at + 2) && WrittenByte(line.text + at + 4) &&
          WrittenByte(line.text + at + 6)) {
        return ParseStatus::Ok;  // as the writer writes it
      }
      uint32_t number = 0;
      if (digits != 8) canonical = false;
      for (; at < line.length; ++at) {
        int digit = HexDigit(line.text[at]);
        if (digit < 0) return Fail("a dword that is not 1 to 8 hex digits", line);
        if (!LowerHex(line.text[at])) canonical = false;
        number = number * 16 + static_cast<uint32_t>(digit);
      }
      uint8_t bytes[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                          static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
      if (!data.Append(bytes, 4)) return ParseStatus::OutOfMemory;
      type = REG_DWORD;
    } else if (form == u'h' && StartsWith(line, at, "hex:")) {
      type = REG_BINARY;
      if (checking && WrittenHexList(line, at + 4)) return ParseStatus::Ok;
      ParseStatus status = HexBytes(line, at + 4, &data);
      if (status != ParseStatus::Ok) return status;
    } else if (form == u'h' && StartsWith(line, at, "hex(")) {
      at += 4;
      uint32_t digits = 0;
      type = 0;
      while (at < line.length && HexDigit(line.text[at]) >= 0) {
        type = type * 16 + static_cast<uint32_t>(HexDigit(line.text[at]));
        ++at, ++digits;
      }
      if (digits == 0 || digits > 8 || !StartsWith(line, at, "):")) {
        return Fail("a malformed hex(type) prefix", line);
      }
      // The writer: lower-case digits without leading zeros, hex: for
      // REG_BINARY.
      if (type == REG_BINARY || (line.text[at - digits] == u'0' && digits > 1)) canonical = false;
      for (uint32_t k = at - digits; k < at; ++k) canonical = canonical && LowerHex(line.text[k]);
      // Only text and dwords are judged by their bytes.
      if (checking && type != REG_SZ && type != REG_DWORD && WrittenHexList(line, at + 2)) {
        return ParseStatus::Ok;
      }
      ParseStatus status = HexBytes(line, at + 2, &data);
      if (status != ParseStatus::Ok) return status;
      if (eightBit && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
        status = WidenText(&data);
        if (status != ParseStatus::Ok) return status;
      }
      // ... dword: for a four-byte REG_DWORD, quotes for plain text.
      if (type == REG_DWORD && data.Count() == 4) canonical = false;
      if (type == REG_SZ && WrittenAsPlainText(data.Data(), data.Count())) canonical = false;
    } else {
      return Fail("a value of an unknown form", line);
    }
    if (checking) return ParseStatus::Ok;
    if (currentKey->pendingText != nullptr && !LoadPendingValues(currentKey)) {
      return ParseStatus::OutOfMemory;
    }
    if (mode == ParseMode::Log) {
      reg::Value prepared;
      if (!PrepareValue(currentKey, valueName.Data(), valueName.Count(), type, data.Data(),
                        data.Count(), &prepared)) {
        return ParseStatus::OutOfMemory;
      }
      CommitValue(currentKey, prepared);
      return ParseStatus::Ok;
    }
    // A store lists values in any order: added as they come, sorted at the end.
    bool marked = false;
    if (!AddLoadedValue(currentKey, valueName.Data(), valueName.Count(), type, data.Data(),
                        data.Count(), &marked) ||
        (marked && !unsortedKeys.Append(currentKey))) {
      return ParseStatus::OutOfMemory;
    }
    return ParseStatus::Ok;
  }

  // Text data of an 8-bit file: Windows-1252 bytes as UTF-16LE, and a
  // terminator added when the bytes end without one (observed).
  ParseStatus WidenText(ByteBuffer* data) {
    uint32_t count = data->Count();
    if (count == 0) return ParseStatus::Ok;
    bool terminated = data->Data()[count - 1] == 0;
    uint32_t wideCount = count + (terminated ? 0 : 1);
    ByteBuffer& wide = wideScratch;
    wide.Clear();
    if (!wide.Reserve(wideCount * 2)) return ParseStatus::OutOfMemory;
    for (uint32_t i = 0; i < wideCount; ++i) {
      char16_t unit = i < count ? Windows1252(data->Data()[i]) : u'\0';
      wide.Data()[2 * i] = static_cast<uint8_t>(unit & 0xFF);
      wide.Data()[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    wide.SetCount(wideCount * 2);
    data->Clear();
    return data->Append(wide.Data(), wide.Count()) ? ParseStatus::Ok : ParseStatus::OutOfMemory;
  }

  // Puts in order the values and subkeys of keys the text listed out of order.
  ParseStatus SortValues() {
    for (uint32_t i = 0; i < unsortedKeys.Count(); ++i) {
      if (!SortLoadedValues(unsortedKeys[i])) return ParseStatus::OutOfMemory;
    }
    unsortedKeys.Clear();
    return SortLoadedChildren(&childIndex) ? ParseStatus::Ok : ParseStatus::OutOfMemory;
  }

  const char16_t* units;
  uint32_t position;
  uint32_t end;
  uint32_t lineNumber;
  ParseMode mode;
  reg::Tree* tree;
  ParseError* error;
  // Longest key and value names and deepest path taken (see the constructor).
  uint32_t maxKeyName = kMaxKeyNameLength;
  uint32_t maxValueName = kMaxValueNameLength;
  uint32_t maxDepth = kMaxKeyDepth;
  reg::Key* currentKey = nullptr;
  bool keyDeleted = false;  // an import's last key line was a deletion
  // The last key path walked (in `units`) and the keys along it: level 0
  // is the root, walkedEnds[d] where level d's name ends in the path.
  // Null while a walk is under way or after a deletion, which may free them.
  const char16_t* walkedPath = nullptr;
  uint32_t walkedLength = 0;
  uint32_t walkedDepth = 0;
  reg::Key* walkedKeys[kMaxKeyDepth + 1];
  uint32_t walkedEnds[kMaxKeyDepth + 1];
  // walkedExact[d]: the path up to level d's end spells each key's name as
  // the key has it, so it is the path the store writer writes.
  bool walkedExact[kMaxKeyDepth + 1];
  bool currentKeyExact = false;  // currentKey's line is the writer's key line
  // While a section is checked: values are read, not built, and
  // `canonical` says whether every line is as the store writer writes it.
  bool checking = false;
  bool canonical = false;
  bool quotedBreakOrNul = false;  // the last quoted text had a CR, an LF or a NUL
  bool quotedRawCr = false;       // ... a CR not written as an escape
  // Reused from line to line.
  UnitBuffer nameScratch;
  GrowableArray<reg::Key*> unsortedKeys;  // keys whose values came out of order
  ChildIndex childIndex;                  // keys whose subkeys came out of order
  UnitBuffer textScratch;
  ByteBuffer dataScratch;
  ByteBuffer wideScratch;

 public:
  bool eightBit = false;  // an import read as Windows-1252 (DecodeImportFile)
};

ParseStatus EncodingFault(const char* what, uint64_t offset, ParseError* error) {
  error->what = what;
  error->line = 0;
  error->byteOffset = offset;
  error->text = nullptr;
  error->textLength = 0;
  return ParseStatus::Malformed;
}

// The byte-order mark and the size: UTF-16LE, or which encoding it is not.
ParseStatus CheckEncoding(const uint8_t* bytes, size_t size, ParseError* error) {
  if (size == 0) return EncodingFault("an empty file, without the header", 0, error);
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return EncodingFault("a UTF-8 byte-order mark; the store must be UTF-16LE", 0, error);
  }
  if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return EncodingFault("a UTF-16BE byte-order mark; the store must be UTF-16LE", 0, error);
  }
  if (size < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
    return EncodingFault("no UTF-16LE byte-order mark", 0, error);
  }
  if (size % 2 != 0) {
    return EncodingFault("an odd number of bytes, so not UTF-16", size - 1, error);
  }
  if (size / 2 > UINT32_MAX) return ParseStatus::OutOfMemory;
  return ParseStatus::Ok;
}

// The header line, first in `units`.
ParseStatus CheckHeader(const char16_t* units, uint32_t count, uint32_t* bodyStart,
                        ParseError* error) {
  uint32_t lineEnd = 0;
  while (lineEnd < count && units[lineEnd] != u'\n') ++lineEnd;
  uint32_t textEnd = lineEnd > 0 && units[lineEnd - 1] == u'\r' ? lineEnd - 1 : lineEnd;
  if (!Equals(units, textEnd, kHeader)) {
    error->what = count == 0 ? "a byte-order mark without the header"
                             : "not the header \"Windows Registry Editor Version 5.00\"";
    error->line = 1;
    error->byteOffset = 0;
    error->text = units;
    error->textLength = textEnd;
    return ParseStatus::Malformed;
  }
  *bodyStart = lineEnd < count ? lineEnd + 1 : count;
  return ParseStatus::Ok;
}

}  // namespace

ParseStatus DecodeRegFile(const uint8_t* bytes, size_t size, UnitBuffer* units, uint32_t* bodyStart,
                          ParseError* error) {
  ParseStatus status = CheckEncoding(bytes, size, error);
  if (status != ParseStatus::Ok) return status;
  uint32_t count = static_cast<uint32_t>(size / 2 - 1);
  units->Clear();
  if (!units->Reserve(count)) return ParseStatus::OutOfMemory;
  char16_t* to = units->Data();
  const uint16_t probe = 1;
  if (*reinterpret_cast<const uint8_t*>(&probe) == 1) {
    if (count > 0) memcpy(to, bytes + 2, count * sizeof(char16_t));  // a little-endian host
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      to[i] =
          static_cast<char16_t>(bytes[2 + 2 * i] | (static_cast<uint32_t>(bytes[3 + 2 * i]) << 8));
    }
  }
  units->SetCount(count);
  return CheckHeader(units->Data(), count, bodyStart, error);
}

ParseStatus DecodeRegFileInPlace(uint8_t* bytes, size_t size, const char16_t** units,
                                 uint32_t* count, uint32_t* bodyStart, ParseError* error) {
  ParseStatus status = CheckEncoding(bytes, size, error);
  if (status != ParseStatus::Ok) return status;
  uint32_t n = static_cast<uint32_t>(size / 2 - 1);
  char16_t* to = reinterpret_cast<char16_t*>(bytes + 2);
  const uint16_t probe = 1;
  if (*reinterpret_cast<const uint8_t*>(&probe) != 1) {
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t low = bytes[2 + 2 * i];
      uint32_t high = bytes[3 + 2 * i];
      to[i] = static_cast<char16_t>(low | (high << 8));  // each unit over its own two bytes
    }
  }
  *units = to;
  *count = n;
  return CheckHeader(to, n, bodyStart, error);
}

ParseStatus DecodeImportFile(const uint8_t* bytes, size_t size, UnitBuffer* units,
                             uint32_t* bodyStart, bool* eightBit, ParseError* error) {
  *eightBit = false;
  if (size == 0) return EncodingFault("an empty file, without the header", 0, error);
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    return EncodingFault(
        "a UTF-8 byte-order mark; save the file as UTF-16LE, or as Windows-1252 without a mark", 0,
        error);
  }
  if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    return EncodingFault("a UTF-16BE byte-order mark; save the file as UTF-16LE", 0, error);
  }
  uint32_t count;
  units->Clear();
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    if (size % 2 != 0) {
      return EncodingFault("an odd number of bytes, so not UTF-16", size - 1, error);
    }
    if (size / 2 > UINT32_MAX) return ParseStatus::OutOfMemory;
    count = static_cast<uint32_t>(size / 2 - 1);
    if (!units->Reserve(count)) return ParseStatus::OutOfMemory;
    for (uint32_t i = 0; i < count; ++i) {
      units->Data()[i] =
          static_cast<char16_t>(bytes[2 + 2 * i] | (static_cast<uint32_t>(bytes[3 + 2 * i]) << 8));
    }
  } else {
    // No mark: 8-bit text in the ANSI code page, Windows-1252 here.
    if (size > UINT32_MAX) return ParseStatus::OutOfMemory;
    count = static_cast<uint32_t>(size);
    if (!units->Reserve(count)) return ParseStatus::OutOfMemory;
    for (uint32_t i = 0; i < count; ++i) units->Data()[i] = Windows1252(bytes[i]);
    *eightBit = true;
  }
  units->SetCount(count);
  const char16_t* text = units->Data();
  uint32_t lineEnd = 0;
  while (lineEnd < count && text[lineEnd] != u'\n') ++lineEnd;
  uint32_t textEnd = lineEnd > 0 && text[lineEnd - 1] == u'\r' ? lineEnd - 1 : lineEnd;
  if (!Equals(text, textEnd, kHeader) && !Equals(text, textEnd, kHeader4)) {
    error->what = "not the header \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"";
    error->line = 1;
    error->byteOffset = 0;
    error->text = text;
    error->textLength = textEnd;
    return ParseStatus::Malformed;
  }
  *bodyStart = lineEnd < count ? lineEnd + 1 : count;
  return ParseStatus::Ok;
}

ParseStatus ParseImportBody(const char16_t* units, uint32_t start, uint32_t end, bool eightBit,
                            reg::Tree* tree, ParseError* error) {
  Parser parser(units, start, end, 2, ParseMode::Import, tree, error);
  parser.eightBit = eightBit;
  return parser.Run();
}

ParseStatus ParseRegBody(const char16_t* units, uint32_t start, uint32_t end, uint32_t firstLine,
                         ParseMode mode, reg::Tree* tree, ParseError* error) {
  Parser parser(units, start, end, firstLine, mode, tree, error);
  return parser.Run();
}

bool LoadPendingValues(reg::Key* key) {
  if (key->pendingText == nullptr) return true;
  reg::Key scratch;
  scratch.sectioned = true;
  ParseError error;
  Parser parser(key->pendingText, 0, key->pendingLength, 1, ParseMode::Store, nullptr, &error);
  ParseStatus status = parser.Values(&scratch);
  if (status != ParseStatus::Ok) {
    // Only memory can run out: the lines were checked when the store loaded.
    for (uint32_t i = 0; i < scratch.values.Count(); ++i) FreeValue(&scratch.values[i]);
    return false;
  }
  key->values.Swap(scratch.values);
  key->pendingText = nullptr;
  key->pendingLength = 0;
  return true;
}
