// Host stand-in: the .reg text reader.

#include "platform/host/registry/RegParse.h"

#include "platform/Win32.h"
#include "platform/host/registry/Names.h"

#include <string.h>

namespace {

const char16_t kHeader[] = u"Windows Registry Editor Version 5.00";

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

class Parser {
 public:
  Parser(const char16_t* source, uint32_t begin, uint32_t finish, uint32_t firstLine,
         ParseMode parseMode, RegTree* target, ParseError* failure)
      : units(source),
        position(begin),
        end(finish),
        lineNumber(firstLine - 1),
        mode(parseMode),
        tree(target),
        error(failure) {}

  ParseStatus Run() {
    Line line;
    while (NextLine(&line)) {
      if (line.length == 0 || line.text[0] == u';') continue;  // blank lines and comments
      ParseStatus status;
      if (line.text[0] == u'[') {
        status = KeyLine(line);
      } else if (line.text[0] == u'"' || line.text[0] == u'@') {
        status = ValueLine(line);
      } else {
        status = Fail("a line that is neither a key, a value nor a comment", line);
      }
      if (status != ParseStatus::Ok) return status;
    }
    return ParseStatus::Ok;
  }

 private:
  bool NextLine(Line* line) {
    if (position >= end) return false;
    uint32_t start = position;
    while (position < end && units[position] != u'\n') ++position;
    uint32_t stop = position;
    if (position < end) ++position;  // the LF
    if (stop > start && units[stop - 1] == u'\r') --stop;
    ++lineNumber;
    line->text = units + start;
    line->length = stop - start;
    current = *line;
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
    if (deletion && mode == ParseMode::Store) return Fail("a key deletion in a store", line);
    uint32_t start = deletion ? 2 : 1;
    const char16_t* path = line.text + start;
    uint32_t length = line.length - 1 - start;
    // The root.
    uint32_t rootEnd = 0;
    while (rootEnd < length && path[rootEnd] != u'\\') ++rootEnd;
    RegKey* key = nullptr;
    for (uint32_t i = 0; i < kRootCount; ++i) {
      if (CompareNames(path, rootEnd, kRootNames[i], NameLength(kRootNames[i])) == 0) {
        key = tree->roots[i];
      }
    }
    if (key == nullptr) return Fail("an unknown root key", line);
    // The depth is counted before anything is made, so a path of any length
    // is refused in time linear in the line.
    uint32_t depth = 0;
    for (uint32_t i = rootEnd; i < length; ++i) depth += path[i] == u'\\' ? 1u : 0u;
    if (depth > kMaxKeyDepth) return Fail("a key path deeper than 512 levels", line);
    RegKey* parent = nullptr;
    uint32_t at = rootEnd;
    while (at < length) {
      uint32_t componentStart = at + 1;
      uint32_t componentEnd = componentStart;
      while (componentEnd < length && path[componentEnd] != u'\\') ++componentEnd;
      uint32_t componentLength = componentEnd - componentStart;
      if (componentLength == 0) return Fail("an empty key name in the path", line);
      if (componentLength > kMaxKeyNameLength) return Fail("a key name that is too long", line);
      for (uint32_t i = componentStart; i < componentEnd; ++i) {
        if (path[i] == 0) return Fail("a NUL character in a key name", line);
        if (path[i] == u'\r') return Fail("a line break in a key name", line);
      }
      parent = key;
      if (deletion) {
        uint32_t index;
        key = FindChild(key, path + componentStart, componentLength, &index) ? key->children[index]
                                                                             : nullptr;
        if (key == nullptr) break;  // nothing to delete
      } else {
        key = ChildForLoading(key, path + componentStart, componentLength);
        if (key == nullptr) return ParseStatus::OutOfMemory;
      }
      at = componentEnd;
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
    currentKey = key;
    return ParseStatus::Ok;
  }

  // Reads a quoted text starting at `at` (the opening quote) into `out`;
  // `at` ends after the closing quote.
  ParseStatus Quoted(const Line& line, uint32_t* at, UnitBuffer* out, bool allowNul) {
    uint32_t i = *at + 1;
    while (true) {
      // A run of plain units goes over at once.
      uint32_t run = i;
      while (run < line.length && line.text[run] != u'"' && line.text[run] != u'\\' &&
             (allowNul || line.text[run] != 0)) {
        ++run;
      }
      if (run > i && !out->Append(line.text + i, run - i)) return ParseStatus::OutOfMemory;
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
      } else if (escaped == u'n') {
        unit = u'\n';
      } else {
        return Fail("an unknown escape in a quoted text", line);
      }
      if (!out->Append(unit)) return ParseStatus::OutOfMemory;
    }
    *at = i;
    return ParseStatus::Ok;
  }

  ParseStatus HexBytes(Line line, uint32_t at, ByteBuffer* out) {
    while (true) {
      while (at < line.length && (line.text[at] == u' ' || line.text[at] == u'\t')) ++at;
      if (at >= line.length) return ParseStatus::Ok;  // the list (maybe after a comma) ends
      if (line.text[at] == u'\\') {
        // The list goes on in the next line.
        for (uint32_t i = at + 1; i < line.length; ++i) {
          if (line.text[i] != u' ' && line.text[i] != u'\t') {
            return Fail("text after the continuation backslash", line);
          }
        }
        if (!NextLine(&line)) return Fail("a hex list that goes on past the end", line);
        at = 0;
        continue;
      }
      int high = HexDigit(line.text[at]);
      if (high < 0) return Fail("a malformed hex byte", line);
      ++at;
      uint32_t byte = static_cast<uint32_t>(high);
      if (at < line.length && HexDigit(line.text[at]) >= 0) {
        byte = byte * 16 + static_cast<uint32_t>(HexDigit(line.text[at]));
        ++at;
      }
      if (at < line.length && HexDigit(line.text[at]) >= 0) {
        return Fail("a hex byte above ff", line);
      }
      if (!out->Append(static_cast<uint8_t>(byte))) return ParseStatus::OutOfMemory;
      while (at < line.length && (line.text[at] == u' ' || line.text[at] == u'\t')) ++at;
      if (at >= line.length) return ParseStatus::Ok;
      if (line.text[at] == u',') {
        ++at;
      } else if (line.text[at] != u'\\') {
        return Fail("a malformed hex list", line);
      }
    }
  }

  ParseStatus ValueLine(const Line& line) {
    if (currentKey == nullptr) {
      return Fail(mode == ParseMode::Log ? "a value under a deleted key" : "a value before any key",
                  line);
    }
    UnitBuffer& name = nameScratch;
    name.Clear();
    uint32_t at = 0;
    if (line.text[0] == u'@') {
      at = 1;
    } else {
      ParseStatus status = Quoted(line, &at, &name, /*allowNul=*/false);
      if (status != ParseStatus::Ok) return status;
      if (name.Count() > kMaxValueNameLength) return Fail("a value name that is too long", line);
    }
    if (at >= line.length || line.text[at] != u'=') return Fail("a value without =", line);
    ++at;
    if (at < line.length && line.text[at] == u'-' && at + 1 == line.length) {
      if (mode == ParseMode::Store) return Fail("a value deletion in a store", line);
      (void)RemoveValue(currentKey, name.Data(), name.Count());  // absent is fine
      return ParseStatus::Ok;
    }
    uint32_t type;
    ByteBuffer& data = dataScratch;
    data.Clear();
    if (at < line.length && line.text[at] == u'"') {
      UnitBuffer& text = textScratch;
      text.Clear();
      ParseStatus status = Quoted(line, &at, &text, /*allowNul=*/true);
      if (status != ParseStatus::Ok) return status;
      if (at != line.length) return Fail("text after a quoted value", line);
      if (!text.Append(u'\0') || !data.Reserve(text.Count() * 2)) return ParseStatus::OutOfMemory;
      uint8_t* to = data.Data();
      for (uint32_t i = 0; i < text.Count(); ++i) {
        to[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        to[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
      }
      data.SetCount(text.Count() * 2);
      type = REG_SZ;
    } else if (StartsWith(line, at, "dword:")) {
      at += 6;
      uint32_t digits = line.length - at;
      if (digits == 0 || digits > 8) return Fail("a dword that is not 1 to 8 hex digits", line);
      uint32_t number = 0;
      for (; at < line.length; ++at) {
        int digit = HexDigit(line.text[at]);
        if (digit < 0) return Fail("a dword that is not 1 to 8 hex digits", line);
        number = number * 16 + static_cast<uint32_t>(digit);
      }
      uint8_t bytes[4] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                          static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
      if (!data.Append(bytes, 4)) return ParseStatus::OutOfMemory;
      type = REG_DWORD;
    } else if (StartsWith(line, at, "hex:")) {
      type = REG_BINARY;
      ParseStatus status = HexBytes(line, at + 4, &data);
      if (status != ParseStatus::Ok) return status;
    } else if (StartsWith(line, at, "hex(")) {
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
      ParseStatus status = HexBytes(line, at + 2, &data);
      if (status != ParseStatus::Ok) return status;
    } else {
      return Fail("a value of an unknown form", line);
    }
    RegValue prepared;
    if (!PrepareValue(currentKey, name.Data(), name.Count(), type, data.Data(), data.Count(),
                      &prepared)) {
      return ParseStatus::OutOfMemory;
    }
    CommitValue(currentKey, prepared);
    return ParseStatus::Ok;
  }

  const char16_t* units;
  uint32_t position;
  uint32_t end;
  uint32_t lineNumber;
  ParseMode mode;
  RegTree* tree;
  ParseError* error;
  RegKey* currentKey = nullptr;
  Line current{nullptr, 0};
  // Reused from line to line.
  UnitBuffer nameScratch;
  UnitBuffer textScratch;
  ByteBuffer dataScratch;
};

ParseStatus EncodingFault(const char* what, uint64_t offset, ParseError* error) {
  error->what = what;
  error->line = 0;
  error->byteOffset = offset;
  error->text = nullptr;
  error->textLength = 0;
  return ParseStatus::Malformed;
}

}  // namespace

ParseStatus DecodeRegFile(const uint8_t* bytes, size_t size, UnitBuffer* units,
                          uint32_t* bodyStart, ParseError* error) {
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
  uint32_t lineEnd = 0;
  while (lineEnd < count && (*units)[lineEnd] != u'\n') ++lineEnd;
  uint32_t textEnd = lineEnd > 0 && (*units)[lineEnd - 1] == u'\r' ? lineEnd - 1 : lineEnd;
  if (!Equals(units->Data(), textEnd, kHeader)) {
    error->what = count == 0 ? "a byte-order mark without the header"
                             : "not the header \"Windows Registry Editor Version 5.00\"";
    error->line = 1;
    error->byteOffset = 0;
    error->text = units->Data();
    error->textLength = textEnd;
    return ParseStatus::Malformed;
  }
  *bodyStart = lineEnd < count ? lineEnd + 1 : count;
  return ParseStatus::Ok;
}

ParseStatus ParseRegBody(const char16_t* units, uint32_t start, uint32_t end, uint32_t firstLine,
                         ParseMode mode, RegTree* tree, ParseError* error) {
  Parser parser(units, start, end, firstLine, mode, tree, error);
  return parser.Run();
}
