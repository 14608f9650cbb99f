// wrenfield-reg: printing values.

#include "RegValueText.h"

#include "RegOutput.h"

#include <stdint.h>

namespace {

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
      return "REG_DWORD_BIG_ENDIAN";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return "(null)";  // what Wine 8 prints for other types (observed)
  }
}

WCHAR UnitAt(const BYTE* data, DWORD index) {
  return static_cast<WCHAR>(data[2 * index] | (data[2 * index + 1] << 8));
}

// The UTF-16 units [start, end) of value data.
void OutDataUnits(const BYTE* data, DWORD start, DWORD end) {
  WCHAR chunk[256];
  DWORD used = 0;
  for (DWORD i = start; i < end; ++i) {
    chunk[used++] = UnitAt(data, i);
    // A chunk never ends between the two halves of a pair.
    bool high = chunk[used - 1] >= 0xD800 && chunk[used - 1] <= 0xDBFF;
    if (used >= 255 || (used >= 254 && !high)) {
      OutUnits(chunk, used);
      used = 0;
    }
  }
  OutUnits(chunk, used);
}

void OutData(DWORD type, const BYTE* data, DWORD size) {
  DWORD units = size / 2;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      DWORD length = 0;
      while (length < units && UnitAt(data, length) != 0) ++length;
      OutDataUnits(data, 0, length);
      return;
    }
    case REG_MULTI_SZ: {
      // Every string, empty ones too, joined by a literal \0: the units up
      // to the NULs that end the list (the last string's and the list's).
      DWORD end = units;
      for (int i = 0; i < 2 && end > 0 && UnitAt(data, end - 1) == 0; ++i) --end;
      DWORD start = 0;
      for (DWORD at = 0; at < end; ++at) {
        if (UnitAt(data, at) != 0) continue;
        OutDataUnits(data, start, at);
        Out("\\0");
        start = at + 1;
      }
      OutDataUnits(data, start, end);
      return;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
      // Both read little-endian, as Wine's reg prints them (observed).
      uint32_t number = 0;
      for (DWORD i = 0; i < 4 && i < size; ++i) number |= static_cast<uint32_t>(data[i]) << (8 * i);
      OutFormat("0x%x", number);
      return;
    }
    case REG_QWORD: {
      // Wine 8 prints "(null)"; the platform's reg prints the number.
      unsigned long long number = 0;
      for (DWORD i = 0; i < 8 && i < size; ++i) {
        number |= static_cast<unsigned long long>(data[i]) << (8 * i);
      }
      OutFormat("0x%llx", number);
      return;
    }
    case REG_NONE:
    case REG_BINARY:
      for (DWORD i = 0; i < size; ++i) OutFormat("%02X", data[i]);
      return;
    default:
      Out("(null)");
      return;
  }
}

void OutTypeAndData(DWORD type, const BYTE* data, DWORD size) {
  OutFormat("    %s    ", TypeName(type));
  OutData(type, data, size);
  Out("\n");
}

}  // namespace

void OutValueLine(const WCHAR* name, size_t nameLength, DWORD type, const BYTE* data, DWORD size) {
  Out("    ");
  if (nameLength == 0) {
    Out("(Default)");
  } else {
    OutUnits(name, nameLength);
  }
  OutTypeAndData(type, data, size);
}

void OutNamedValueLine(const char* name, DWORD type, const BYTE* data, DWORD size) {
  OutFormat("    %s", name[0] == 0 ? "(Default)" : name);
  OutTypeAndData(type, data, size);
}
