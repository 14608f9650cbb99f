// wrenfield-reg: value data from the command line.

#include "RegData.h"

#include "platform/host/Utf.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <new>

namespace {

// Turns the words given to /t and /d into a registry type and a heap buffer of bytes.
// ParseTypeName finds the type in a table; ParseData clears the result and hands the text to one
// converter chosen by that type. The text converters go through UTF-16 and then SetUnits, while
// numbers and hex digits are written to bytes directly. A converter either fills size and bytes or
// returns a fault, after which the value must not be read, since size may be set while bytes is
// null. FreeValueData releases the buffer.
struct TypeEntry {
  const char* name;
  DWORD type;
};

const TypeEntry kTypes[] = {
    {"REG_SZ", REG_SZ},
    {"REG_MULTI_SZ", REG_MULTI_SZ},
    {"REG_EXPAND_SZ", REG_EXPAND_SZ},
    {"REG_DWORD", REG_DWORD},
    {"REG_QWORD", REG_QWORD},
    {"REG_BINARY", REG_BINARY},
    {"REG_NONE", REG_NONE},
    {"REG_DWORD_LITTLE_ENDIAN", REG_DWORD},          // the same type under another name
    {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN},  // taken, though reg's help leaves it out
};

// UTF-8 as UTF-16 units (no terminator counted); null when memory is out.
WCHAR* Wide(const char* text, size_t* count) {
  // UTF-16 needs no more units than UTF-8 has bytes (a four-byte character becomes two units), so
  // this leaves room for the terminator.
  size_t capacity = strlen(text) + 1;
  WCHAR* units = new (std::nothrow) WCHAR[capacity];
  if (units == nullptr) return nullptr;
  long n = Utf8ToUtf16(text, units, capacity);
  if (n < 0) {
    delete[] units;
    return nullptr;
  }
  *count = static_cast<size_t>(n);
  return units;
}

// Stores each unit low byte first whatever the host's byte order: 0x20AC becomes AC 20. Both
// callers pass at least one unit, because the terminator is in the count.
bool SetUnits(const WCHAR* units, size_t count, ValueData* value) {
  value->size = static_cast<DWORD>(count * 2);
  value->bytes = value->size == 0 ? nullptr : new (std::nothrow) BYTE[value->size];
  if (value->size > 0 && value->bytes == nullptr) return false;
  for (size_t i = 0; i < count; ++i) {
    value->bytes[2 * i] = static_cast<BYTE>(units[i] & 0xFF);
    value->bytes[2 * i + 1] = static_cast<BYTE>(units[i] >> 8);
  }
  return true;
}

// "AB" becomes three units, so 6 bytes: 41 00 42 00 00 00. Empty text still gives the 2 bytes of
// its terminator.
DataFault Text(const char* data, ValueData* value) {
  size_t count;
  WCHAR* units = Wide(data, &count);
  if (units == nullptr) return DataFault::Memory;
  bool ok = SetUnits(units, count + 1, value);  // the terminator too
  delete[] units;
  return ok ? DataFault::None : DataFault::Memory;
}

DataFault MultiText(const char* data, const char* separator, ValueData* value) {
  size_t count;
  WCHAR* units = Wide(data, &count);
  // At most one unit per unit given, and two terminators.
  WCHAR* out = units == nullptr ? nullptr : new (std::nothrow) WCHAR[count + 2];
  if (out == nullptr) {
    delete[] units;
    return DataFault::Memory;
  }
  // The separator is one UTF-16 unit (the command line was checked).
  WCHAR separatorUnits[8] = {0};
  if (separator != nullptr && Utf8ToUtf16(separator, separatorUnits, 8) != 1) {
    separatorUnits[0] = 0;
  }
  size_t used = 0;
  bool valid = true;
  for (size_t i = 0; i < count && valid; ++i) {
    WCHAR unit = units[i];
    if (separator == nullptr && unit == u'\\' && i + 1 < count && units[i + 1] == u'0') {
      unit = 0, ++i;
    } else if (separator != nullptr && unit == separatorUnits[0]) {
      unit = 0;
    }
    out[used] = unit;
    // An empty string may only be the whole of the data: two separators
    // in a row, or one first with more after it, are refused (observed).
    if (used > 0 && out[used - 1] == 0 && (unit == 0 || used == 1)) valid = false;
    ++used;
  }
  if (valid) {
    out[used] = 0;
    if (used > 0 && out[used - 1] != 0) out[++used] = 0;
    valid = SetUnits(out, used + 1, value);
    if (!valid) {
      delete[] units;
      delete[] out;
      return DataFault::Memory;
    }
  }
  delete[] units;
  delete[] out;
  return valid ? DataFault::None : DataFault::String;
}

DataFault Number(const char* data, DWORD size, ValueData* value) {
  // strtoull's rules: leading space and a plus sign are taken, a minus
  // sign, other trailing text and too large a number are not; "" is 0.
  bool hex = data[0] == '0' && (data[1] == 'x' || data[1] == 'X');
  // strtoull would take "-1" and wrap it to a huge number, so a minus sign is refused first.
  if (strchr(data, '-') != nullptr) return DataFault::Numeric;
  char* end = nullptr;
  errno = 0;
  // The base is chosen here rather than left to strtoull's base 0, which would read "010" as octal
  // 8; here it is 10.
  unsigned long long number = strtoull(data, &end, hex ? 16 : 10);
  // All the text must be used up: "12a" stops at the a, and "0x" alone stops at the x.
  if (*end != 0 || errno == ERANGE) return DataFault::Numeric;
  if (size == 4 && number > 0xFFFFFFFFull) return DataFault::Numeric;
  value->size = size;
  value->bytes = new (std::nothrow) BYTE[size];
  if (value->bytes == nullptr) return DataFault::Memory;
  // Lowest byte first: 0x1234 in four bytes is 34 12 00 00.
  for (DWORD i = 0; i < size; ++i) value->bytes[i] = static_cast<BYTE>(number >> (8 * i));
  return DataFault::None;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// All digits are checked before anything is allocated, so HexValue can't return -1 in the loop
// that builds the bytes. "ABC" has three digits and gives two bytes, 0A BC.
DataFault Binary(const char* data, ValueData* value) {
  size_t digits = strlen(data);
  for (size_t i = 0; i < digits; ++i) {
    if (HexValue(data[i]) < 0) return DataFault::Hexadecimal;
  }
  value->size = static_cast<DWORD>((digits + 1) / 2);
  if (value->size == 0) return DataFault::None;
  value->bytes = new (std::nothrow) BYTE[value->size];
  if (value->bytes == nullptr) return DataFault::Memory;
  // An odd count: the first byte has one digit.
  size_t at = 0;
  for (DWORD i = 0; i < value->size; ++i) {
    int high = (i == 0 && digits % 2 == 1) ? 0 : HexValue(data[at++]);
    value->bytes[i] = static_cast<BYTE>(high * 16 + HexValue(data[at++]));
  }
  return DataFault::None;
}

}  // namespace

// A name not in the table leaves *type untouched.
bool ParseTypeName(const char* name, DWORD* type) {
  if (name == nullptr) {
    *type = REG_SZ;
    return true;
  }
  for (const TypeEntry& entry : kTypes) {
    if (strcasecmp(name, entry.name) == 0) {
      *type = entry.type;
      return true;
    }
  }
  return false;
}

// The value is overwritten without being freed, so it must not own a buffer on entry. Apart from
// the two four-byte number types, a missing /d is read as empty text.
DataFault ParseData(DWORD type, const char* data, const char* separator, ValueData* value) {
  *value = ValueData{type, nullptr, 0};
  switch (type) {
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
      if (data == nullptr) return DataFault::Missing;
      return Number(data, 4, value);
    case REG_QWORD:
      return Number(data == nullptr ? "" : data, 8, value);
    case REG_BINARY:
      return Binary(data == nullptr ? "" : data, value);
    case REG_MULTI_SZ:
      return MultiText(data == nullptr ? "" : data, separator, value);
    default:  // REG_SZ, REG_EXPAND_SZ, REG_NONE
      return Text(data == nullptr ? "" : data, value);
  }
}

// Works after a fault too, as bytes is then null, and a second call finds nothing left to free.
void FreeValueData(ValueData* value) {
  delete[] value->bytes;
  *value = ValueData{REG_NONE, nullptr, 0};
}
