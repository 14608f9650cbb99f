// Host stand-in: UTF-8 and UTF-16 conversions.

#include "platform/host/Utf.h"

namespace {

// Converts zero-terminated UTF-8 to UTF-16 and counted UTF-16 to UTF-8, one code point at a time.
// Malformed input becomes U+FFFD and conversion goes on; only lack of room fails, with -1 and a
// partial output that has no terminator. The returned length leaves the terminator out.
constexpr uint32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `text`; advances it. Malformed input yields
// U+FFFD and consumes one byte.
uint32_t DecodeUtf8(const unsigned char*& text) {
  unsigned char lead = *text++;
  if (lead < 0x80) return lead;
  int extra;
  uint32_t code;
  uint32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  const unsigned char* cursor = text;
  for (int i = 0; i < extra; ++i) {
    // The terminating zero fails this test too, so a sequence cut short is never read past its
    // end. The caller's pointer has not moved beyond the lead byte, and decoding resumes right
    // after it.
    if ((cursor[i] & 0xC0) != 0x80) return kReplacement;
    code = (code << 6) | (cursor[i] & 0x3F);
  }
  text = cursor + extra;
  // Rejects overlong forms, such as C0 80 for zero, below the two-byte minimum 0x80, and encoded
  // surrogates. The whole sequence is already consumed here.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return kReplacement;
  }
  return code;
}

}  // namespace

long Utf8ToUtf16(const char* text, char16_t* out, size_t capacity) {
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(text);
  size_t written = 0;
  while (*cursor != 0) {
    uint32_t code = DecodeUtf8(cursor);
    size_t units = code >= 0x10000 ? 2 : 1;
    // The extra 1 reserves the terminator's place; a surrogate pair is written whole or not at
    // all.
    if (written + units + 1 > capacity) return -1;
    if (units == 2) {
      // U+1F600 leaves 0xF600, which splits into 0x3D and 0x200, giving D83D DE00.
      code -= 0x10000;
      out[written++] = static_cast<char16_t>(0xD800 + (code >> 10));
      out[written++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out[written++] = static_cast<char16_t>(code);
    }
  }
  if (written + 1 > capacity) return -1;
  out[written] = 0;
  return static_cast<long>(written);
}

long Utf16ToUtf8(const char16_t* text, size_t count, char* out, size_t capacity) {
  size_t written = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t code = text[i];
    // A high surrogate in the last unit has no partner within count, so it falls through to the
    // replacement.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacement;
    }
    unsigned char bytes[4];
    size_t length;
    if (code < 0x80) {
      bytes[0] = static_cast<unsigned char>(code), length = 1;
    } else if (code < 0x800) {
      bytes[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
      bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      length = 2;
    } else if (code < 0x10000) {
      // U+20AC becomes E2 82 AC.
      bytes[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
      bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      length = 3;
    } else {
      bytes[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
      bytes[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
      bytes[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      bytes[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      length = 4;
    }
    if (written + length + 1 > capacity) return -1;
    for (size_t b = 0; b < length; ++b) out[written++] = static_cast<char>(bytes[b]);
  }
  // Reached without room only when nothing was written and capacity is 0.
  if (written + 1 > capacity) return -1;
  out[written] = 0;
  return static_cast<long>(written);
}
