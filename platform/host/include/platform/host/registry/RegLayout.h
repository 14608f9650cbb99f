// Host stand-in: how the store writer lays out .reg text, stated once for
// the writer (RegFormat.cpp) and for the loader's check of which sections
// are laid out that way and may be kept as text (RegParse.cpp).
#pragma once

#include <stdint.h>

// Hex lists wrap as Wine's `reg export` wraps them (observed): after a byte
// and its comma take a line past this column, the line ends with a
// backslash and the next one starts with two spaces.
constexpr uint32_t kWrapColumn = 76;

// REG_SZ data (UTF-16LE bytes) written between quotes: an even size, one
// terminator at the end, no other NUL and no line break, so the quoted form
// carries it back unchanged. Anything else is written as hex(1) bytes.
inline bool WrittenAsPlainText(const uint8_t* data, uint32_t size) {
  if (size < 2 || size % 2 != 0) return false;
  uint32_t units = size / 2;
  for (uint32_t i = 0; i < units; ++i) {
    char16_t unit =
        static_cast<char16_t>(data[2 * i] | (static_cast<uint32_t>(data[2 * i + 1]) << 8));
    if (unit == 0) return i + 1 == units;
    if (unit == u'\r' || unit == u'\n') return false;
  }
  return false;
}
